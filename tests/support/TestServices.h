#pragma once

// The services the app's composition root hands the screens, made for a
// test: the desktop's platform with the test's fakes in place, a service
// token (the test's, or one over an empty secret store), the history in the
// standard user defaults, the app's choice of engine, and pools of their own
// for file work and the face check.

#include "FakeSecretStore.h"
#include "app/VornelApp.h"
#include "vornel_config.h"

#include <memory>

namespace vornel::test {

class TestServices {
public:
    explicit TestServices(PlatformServices fakes = {}) : TestServices(std::move(fakes), nullptr) {}
    TestServices(PlatformServices fakes, ServiceToken& token)
        : TestServices(std::move(fakes), &token)
    {
    }

    ScreenServices* get() { return &m_screens; }
    ScreenServices& operator*() { return m_screens; }
    ServiceToken& token() { return *m_token; }
    GenerationFactory& generations() { return m_generations; }

private:
    TestServices(PlatformServices fakes, ServiceToken* token)
        : m_token(token ? token : &m_ownToken),
          m_screens(desktopPlatform(m_files, std::move(fakes)), *m_token, m_history, m_generations,
                    m_faceChecks, m_work)
    {
    }

    ServiceToken m_ownToken{std::make_shared<FakeSecretStore>(),
                            QString::fromUtf8(config::serviceToken)};
    ServiceToken* m_token;
    QThreadPool m_files;
    QThreadPool m_faceChecks;
    QThreadPool m_work;
    HistoryManager m_history;
    GenerationFactory m_generations;
    ScreenServices m_screens;
};

} // namespace vornel::test
