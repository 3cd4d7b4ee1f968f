// Fuzzes the user-defaults file as it is read at start-up: any bytes either
// load or are refused, and what loads is written back and read again to the
// same values.
#include "platform/UserDefaults.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace vornel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariantMap> values = userDefaultsFormat::read(bytes);
    if (!values)
        return 0;
    const QByteArray written = userDefaultsFormat::write(*values);
    const std::optional<QVariantMap> again = userDefaultsFormat::read(written);
    if (!again || *again != *values) {
        std::fprintf(stderr, "a loaded file does not survive a write: %s\n", written.constData());
        std::abort();
    }
    return 0;
}
