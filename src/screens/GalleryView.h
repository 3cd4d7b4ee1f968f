#pragma once

#include "generation/PortraitLibrary.h"
#include "screens/ScreenServices.h"
#include "screens/ScreenState.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The kept portraits' library as QML sees it: handed in, never made there.
struct PortraitLibraryForeign {
    Q_GADGET
    QML_FOREIGN(vornel::PortraitLibrary)
    QML_ANONYMOUS
};

// "My portraits": the kept portraits, newest first, with their date and
// set; one opened large with Download, Delete (asks first) and Show in
// folder. A damaged or missing copy shows as unavailable, as does a record
// made before copies were kept whose address no longer answers.
class GalleryView : public vornel::ServicedObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vornel::PortraitLibrary* library READ library WRITE setLibrary NOTIFY libraryChanged)
    // Each a map: "key", "source" (the picture to show; empty when there is
    // none), "available", "date" and "set" (texts).
    Q_PROPERTY(QVariantList portraits READ portraits NOTIFY portraitsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY portraitsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY portraitsChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString limitText READ limitText NOTIFY libraryChanged)
    // The portrait opened large; -1 while the grid shows.
    Q_PROPERTY(int opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(QVariantMap openedPortrait READ openedPortrait NOTIFY openedChanged)
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm WRITE setShowDeleteConfirm NOTIFY
                   showDeleteConfirmChanged)
    Q_PROPERTY(bool showSaved READ showSaved WRITE setShowSaved NOTIFY showSavedChanged)
    // A second download of the same portrait asks first, as on the result
    // page.
    Q_PROPERTY(bool showAlreadySaved READ showAlreadySaved WRITE setShowAlreadySaved NOTIFY
                   showAlreadySavedChanged)
    Q_PROPERTY(QString alreadySavedMessage READ alreadySavedMessage NOTIFY showAlreadySavedChanged)
    // Said under the opened portrait when no file manager could show its
    // folder: where the file is. Empty otherwise.
    Q_PROPERTY(QString folderNotice READ folderNotice NOTIFY folderNoticeChanged)

    VORNEL_FLAG(showDeleteConfirm, ShowDeleteConfirm)
    VORNEL_FLAG(showSaved, ShowSaved)
    VORNEL_FLAG(showAlreadySaved, ShowAlreadySaved)

public:
    explicit GalleryView(QObject* parent = nullptr);

    PortraitLibrary* library() const { return m_library; }
    // The library to show; the list is read (and read again whenever the
    // library changes).
    void setLibrary(PortraitLibrary* library);
    QVariantList portraits() const;
    bool loaded() const { return m_loaded; }
    bool empty() const { return m_loaded && m_entries.isEmpty(); }
    QString emptyText() const;
    QString limitText() const;
    int opened() const { return m_opened; }
    QVariantMap openedPortrait() const;
    QString folderNotice() const { return m_folderNotice; }

    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void closeOpened();
    // The opened portrait into the user's pictures; the saved card follows.
    // One already saved from here asks first (showAlreadySaved); "Save a
    // copy" saves it again.
    Q_INVOKABLE void download();
    Q_INVOKABLE void saveCopy();
    QString alreadySavedMessage() const;
    // Asks first; "Delete" in the alert removes the copy and the record.
    Q_INVOKABLE void deleteTapped() { toggleShowDeleteConfirm(); }
    Q_INVOKABLE void confirmDelete();
    // The copy in the desktop's file manager (its folder where the file
    // manager cannot point at one file).
    Q_INVOKABLE void showInFolder();
    // A portrait whose picture could not be shown (the view found it
    // damaged or its address gone): it shows as unavailable.
    Q_INVOKABLE void markUnavailable(const QString& key);

signals:
    void libraryChanged();
    void portraitsChanged();
    void openedChanged();
    void showDeleteConfirmChanged();
    void showSavedChanged();
    void showAlreadySavedChanged();
    void folderNoticeChanged();

private:
    // A portrait is open and its picture can be saved.
    bool openedSavable() const;
    void setFolderNotice(const QString& notice);
    QCoro::Task<> reload();
    QCoro::Task<> removeOpened();
    QVariantMap describe(const PortraitLibrary::Entry& entry) const;

    QPointer<PortraitLibrary> m_library;
    QList<PortraitLibrary::Entry> m_entries;
    QStringList m_unavailable;
    bool m_loaded = false;
    int m_opened = -1;
    int m_loads = 0;
    QString m_folderNotice;
};

} // namespace vornel
