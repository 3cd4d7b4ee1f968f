/*
 * Builds the entries of the two help pages and their shared "send a message" action. HelpPage
 * holds a list of question-and-answer sections plus the opening words of its alert, and
 * sendMessage shows that alert while copying the support address to the platform pasteboard.
 * EverythingElseView chooses its first answer by whether portraits are made on this computer.
 * Because it may be built before any services exist, it builds its entries in the constructor and
 * again once services arrive, and setEntries reports a change only when the list really differs.
 * DontLikeResultView keeps a fixed list.
 */
#include "screens/HelpPages.h"

#include "vornel_config.h"

namespace vornel {

// Decoded from the build configuration's UTF-8 constant on each call, so the alert text and the
// pasteboard get the same address.
QString supportEmail()
{
    return QString::fromUtf8(config::supportEmail);
}

// services may be null here; the parent-only constructors of both subclasses pass nullptr.
HelpPage::HelpPage(QList<FAQSection> entries, QString messageStart, ScreenServices* services,
                   QObject* parent)
    : ServicedObject(services, parent), m_entries(std::move(entries)),
      m_messageStart(std::move(messageStart))
{
}

void HelpPage::setEntries(QList<FAQSection> entries)
{
    // Uses FAQSection's defaulted ==, comparing title and content, so rebuilding an identical list
    // emits nothing and QML does not redraw the page.
    if (m_entries == entries)
        return;
    m_entries = std::move(entries);
    emit entriesChanged();
}

QString HelpPage::alertMessage() const
{
    // messageStart ends in "to ", so the address follows it directly. The text is built on each
    // read rather than stored, which is why the property can be CONSTANT.
    return m_messageStart + supportEmail() +
           tr(". The email address has been copied to your clipboard for your convenience.");
}

void HelpPage::sendMessage()
{
    toggleShowMessageAlert();
    // This needs the services to be set; the address put on the pasteboard is the one the alert
    // names.
    services().platform().pasteboard->setString(supportEmail());
}

namespace {

// What happens to the photo depends on the engine that makes the portraits.
QString photoFateAnswer(bool onDevice)
{
    // true picks the on-device wording, false the hosted-service wording. A page with no services
    // gets false.
    if (onDevice)
        return QStringLiteral(
            "Your photo never leaves this computer. AI Vornel makes the portrait right here, "
            "with its on-device engine, and sends nothing to any server. The selfie is kept only "
            "in memory while the app runs; the portraits you download stay in your Pictures "
            "folder until you delete them.");
    return QStringLiteral(
        "To make the portrait, your photo is sent to the hosted prediction service (Replicate), "
        "which removes a prediction's inputs and outputs an hour after it ends. AI Vornel keeps "
        "no copy on any server of its own; the portraits you download are saved on this "
        "computer, in your Pictures folder.");
}

QList<FAQSection> everythingElseEntries(bool onDevice)
{
    // The photo answer comes first, ahead of the fixed answers.
    return {
        {QStringLiteral("Will uploaded photos be deleted?"), photoFateAnswer(onDevice)},
        {QStringLiteral("I can't save my portrait"),
         QStringLiteral(
             "\"Download image\" saves the portrait in the Vornel folder inside your "
             "Pictures folder (for example ~/Pictures/Vornel); the message after the "
             "download names the folder and can open it in your file manager. If nothing "
             "is saved, AI Vornel may not be allowed to write there: check that your "
             "Pictures folder exists, that you may write to it and that the disk has room, "
             "then press \"Download image\" again.")},
        {QStringLiteral("Keyboard shortcuts"),
         QStringLiteral("Ctrl+O (on the home screen): choose a photo\n"
                        "Ctrl+V: paste a photo or its file\n"
                        "Ctrl+S: download the portrait on screen\n"
                        "Ctrl+G (on the home screen): My portraits\n"
                        "Hold Space on the portrait (or press and hold it): see your "
                        "photo\n"
                        "Left and Right (on a finished portrait): show the next or "
                        "previous one, made from another template\n"
                        "Ctrl+W or Escape: close the page, sheet or message on top\n"
                        "F1: open this help\n"
                        "Up, Down, Page Up, Page Down, Home and End: scroll a long page "
                        "(in My portraits and Settings, move between portraits and rows)\n"
                        "Ctrl+Q: quit\n"
                        "Tab and Shift+Tab move between controls; Space or Enter press "
                        "them.")},
        {QStringLiteral("Still have questions?"),
         QStringLiteral("Feel free to reach out to us via email with details about your "
                        "issue, and we'll be more than happy to assist you in resolving "
                        "it.")},
    };
}

} // namespace

// Delegates with null services, so until services arrive the first answer is the hosted-service
// one.
EverythingElseView::EverythingElseView(QObject* parent) : EverythingElseView(nullptr, parent) {}

// The null check lets the page be built without services; `services && ...` then yields false.
EverythingElseView::EverythingElseView(ScreenServices* services, QObject* parent)
    : HelpPage(everythingElseEntries(services && services->portraitsMadeOnThisComputer()),
               tr("Send your feedback via email to "), services, parent)
{
}

void EverythingElseView::servicesSet()
{
    // Replaces the list with one for the engine the services now report. For example, going from
    // the hosted answer to the on-device answer changes the first section, so entriesChanged fires
    // once; if the engine is hosted, the list is equal and nothing fires.
    setEntries(everythingElseEntries(services().portraitsMadeOnThisComputer()));
}

DontLikeResultView::DontLikeResultView(QObject* parent) : DontLikeResultView(nullptr, parent) {}

// Three fixed sections, none of which depends on the engine, so this page does not override
// servicesSet.
DontLikeResultView::DontLikeResultView(ScreenServices* services, QObject* parent)
    : HelpPage(
          {
              {QStringLiteral("I Don't Like the Results"),
               QStringLiteral("We apologize if the generated results are not to your liking. "
                              "While AI Vornel produces impressive results in most cases, "
                              "occasional inaccuracies and imperfections may occur due to AI "
                              "limitations.")},
              {QStringLiteral("Tips for Satisfying Results"),
               QStringLiteral("To ensure satisfying results, it's crucial to adhere to photo "
                              "upload requirements:\n"
                              "\n"
                              "\u2022 Upload close-up pictures of yourself, avoiding distant "
                              "shots.\n"
                              "\u2022 Use natural, unedited photos with clear facial visibility "
                              "for better results.\n"
                              "\u2022 Avoid photos with sunglasses, obscured faces, distant shots, "
                              "cropped heads, or multiple individuals.")},
              {QStringLiteral("Still Have Questions?"),
               QStringLiteral("Feel free to contact us via email with details about your issue, "
                              "and we'll assist you in resolving it.")},
          },
          tr("Send feedback via email to "), services, parent)
{
}

} // namespace vornel
