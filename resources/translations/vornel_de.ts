<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AlertBox</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>AlreadySavedAlert</name>
    <message>
        <source>Already saved</source>
        <translation>Bereits gespeichert</translation>
    </message>
    <message>
        <source>Save a copy</source>
        <translation>Kopie speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>GalleryScreen</name>
    <message>
        <source>Back to My portraits</source>
        <translation>Zurück zu Meine Porträts</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>My portraits</source>
        <translation>Meine Porträts</translation>
    </message>
    <message>
        <source>Portrait of %1</source>
        <translation>Porträt vom %1</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Your portrait</source>
        <translation>Dein Porträt</translation>
    </message>
    <message>
        <source>This portrait is no longer available.</source>
        <translation>Dieses Porträt ist nicht mehr verfügbar.</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>Download image</source>
        <translation>Bild herunterladen</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Delete this portrait?</source>
        <translation>Dieses Porträt löschen?</translation>
    </message>
    <message>
        <source>It is removed from this computer and from your history. Copies you downloaded stay in your pictures.</source>
        <translation>Es wird von diesem Computer und aus deinem Verlauf entfernt. Heruntergeladene Kopien bleiben in deinen Bildern.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>GenderMenu</name>
    <message>
        <source>Gender</source>
        <translation>Geschlecht</translation>
    </message>
</context>
<context>
    <name>HelpPageScreen</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Send a message</source>
        <translation>Nachricht senden</translation>
    </message>
    <message>
        <source>Get in Touch!</source>
        <translation>Schreib uns!</translation>
    </message>
    <message>
        <source>Got it!</source>
        <translation>Verstanden!</translation>
    </message>
</context>
<context>
    <name>HomeScreen</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Your Path
To Professional Excellence</source>
        <translation>Dein Weg
zu professioneller Exzellenz</translation>
    </message>
    <message>
        <source>Example portrait</source>
        <translation>Beispielporträt</translation>
    </message>
    <message>
        <source>Upload photo</source>
        <translation>Foto hochladen</translation>
    </message>
    <message>
        <source>More than 1,500 photos generated and counting!</source>
        <translation>Schon mehr als 1.500 erstellte Fotos – und es werden mehr!</translation>
    </message>
    <message>
        <source>You can also drop a photo here or paste one with Ctrl+V.</source>
        <translation>Du kannst auch ein Foto hierher ziehen oder mit Strg+V einfügen.</translation>
    </message>
    <message>
        <source>Craft a portrait that leaves a lasting impression and helps you shine in every endeavor.</source>
        <translation>Gestalte ein Porträt, das einen bleibenden Eindruck hinterlässt und dich bei jedem Vorhaben glänzen lässt.</translation>
    </message>
    <message>
        <source>My portraits</source>
        <translation>Meine Porträts</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>AI Vornel</source>
        <translation>AI Vornel</translation>
    </message>
</context>
<context>
    <name>OnboardingScreen</name>
    <message>
        <source>Hello world</source>
        <translation>Hallo Welt</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
</context>
<context>
    <name>PhotoChooser</name>
    <message>
        <source>Choose a photo</source>
        <translation>Foto auswählen</translation>
    </message>
    <message>
        <source>Parent folder</source>
        <translation>Übergeordneter Ordner</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>No pictures in this folder.</source>
        <translation>Keine Bilder in diesem Ordner.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>PickerSheet</name>
    <message>
        <source>Choose a photo</source>
        <translation>Foto auswählen</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Other photo…</source>
        <translation>Anderes Foto…</translation>
    </message>
    <message>
        <source>Choose another photo</source>
        <translation>Ein anderes Foto auswählen</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Drag to move the photo; scroll, pinch or press + and - to zoom.</source>
        <translation>Ziehe das Foto, um es zu verschieben; scrolle, spreize oder drücke + und -, um zu zoomen.</translation>
    </message>
    <message>
        <source>Photo to crop</source>
        <translation>Zuzuschneidendes Foto</translation>
    </message>
    <message>
        <source>No photo chosen yet. Choose one with “Other photo…”, or paste one with Ctrl+V.</source>
        <translation>Noch kein Foto gewählt. Wähle eines mit „Anderes Foto…“ oder füge eines mit Strg+V ein.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>This file is not a picture Vornel can open.</source>
        <translation>Diese Datei ist kein Bild, das Vornel öffnen kann.</translation>
    </message>
    <message>
        <source>This picture is too large to open.</source>
        <translation>Dieses Bild ist zu groß zum Öffnen.</translation>
    </message>
    <message>
        <source>There is not enough memory to open this picture.</source>
        <translation>Es ist nicht genug Arbeitsspeicher frei, um dieses Bild zu öffnen.</translation>
    </message>
    <message>
        <source>This picture is damaged or incomplete.</source>
        <translation>Dieses Bild ist beschädigt oder unvollständig.</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <translation>Die Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The file is empty.</source>
        <translation>Die Datei ist leer.</translation>
    </message>
    <message>
        <source>There is no picture on the clipboard. Copy a photo or its file, then paste again.</source>
        <translation>In der Zwischenablage ist kein Bild. Kopiere ein Foto oder seine Datei und füge es dann erneut ein.</translation>
    </message>
</context>
<context>
    <name>RejectedCard</name>
    <message>
        <source>Ok, I understand</source>
        <translation>Ok, verstanden</translation>
    </message>
</context>
<context>
    <name>RemoteImage</name>
    <message>
        <source>Your portrait</source>
        <translation>Dein Porträt</translation>
    </message>
</context>
<context>
    <name>ResultScreen</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Like</source>
        <translation>Gefällt mir</translation>
    </message>
    <message>
        <source>Dislike</source>
        <translation>Gefällt mir nicht</translation>
    </message>
    <message>
        <source>Download image</source>
        <translation>Bild herunterladen</translation>
    </message>
    <message>
        <source>Please be patient; it may take about 200 seconds, but during high traffic, it might take longer than expected.</source>
        <translation>Bitte hab etwas Geduld: Es kann etwa 200 Sekunden dauern, bei hohem Andrang auch länger als erwartet.</translation>
    </message>
    <message>
        <source>Your Feedback Matters, Share a Review with Us!</source>
        <translation>Deine Meinung zählt – schreib uns eine Bewertung!</translation>
    </message>
    <message>
        <source>Could you spare a moment to share your thoughts with us through a review?</source>
        <translation>Hast du einen Moment Zeit, uns in einer Bewertung zu sagen, was du denkst?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Error processing image</source>
        <translation>Fehler bei der Bildverarbeitung</translation>
    </message>
    <message>
        <source>We are experiencing difficulties processing the image. Please try a different one.</source>
        <translation>Wir haben Schwierigkeiten, das Bild zu verarbeiten. Bitte versuche es mit einem anderen.</translation>
    </message>
    <message>
        <source>No Output Received</source>
        <translation>Kein Ergebnis erhalten</translation>
    </message>
    <message>
        <source>No output was received from the prediction. Please try again with a different image.</source>
        <translation>Die Berechnung hat kein Ergebnis geliefert. Bitte versuche es mit einem anderen Bild erneut.</translation>
    </message>
    <message>
        <source>The store page did not open</source>
        <translation>Die Store-Seite hat sich nicht geöffnet</translation>
    </message>
    <message>
        <source>No program on this computer opened the store page. Thank you all the same!</source>
        <translation>Kein Programm auf diesem Computer hat die Store-Seite geöffnet. Trotzdem vielen Dank!</translation>
    </message>
    <message>
        <source>Your photo</source>
        <translation>Dein Foto</translation>
    </message>
    <message>
        <source>Show my photo</source>
        <translation>Mein Foto zeigen</translation>
    </message>
    <message>
        <source>Hold to see your photo in place of the portrait</source>
        <translation>Halten, um dein Foto statt des Porträts zu sehen</translation>
    </message>
    <message>
        <source>First portrait</source>
        <translation>Erstes Porträt</translation>
    </message>
    <message>
        <source>Variant %1</source>
        <translation>Variante %1</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Gespeichert</translation>
    </message>
    <message>
        <source>Try another</source>
        <translation>Noch eins versuchen</translation>
    </message>
    <message>
        <source>Also made from other templates: choose one to see it</source>
        <translation>Auch aus anderen Vorlagen gemacht: zum Ansehen eins wählen</translation>
    </message>
    <message>
        <source>Press and hold, or hold Space, to see your photo</source>
        <translation>Gedrückt halten oder die Leertaste halten, um dein Foto zu sehen</translation>
    </message>
</context>
<context>
    <name>SavedCard</name>
    <message>
        <source>Open folder</source>
        <translation>Ordner öffnen</translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Help Center</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Don&apos;t like the result</source>
        <translation>Das Ergebnis gefällt mir nicht</translation>
    </message>
    <message>
        <source>Everything Else</source>
        <translation>Alles andere</translation>
    </message>
    <message>
        <source>Send Feedback</source>
        <translation>Feedback senden</translation>
    </message>
    <message>
        <source>Rate AI Vornel</source>
        <translation>AI Vornel bewerten</translation>
    </message>
    <message>
        <source>Say Hello!</source>
        <translation>Sag Hallo!</translation>
    </message>
    <message>
        <source>Got it!</source>
        <translation>Verstanden!</translation>
    </message>
    <message>
        <source>Service token</source>
        <translation>Dienst-Token</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Erscheinungsbild</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>Template portraits: the inter-faces avatar collection (CC0 1.0) and photos from Pexels, Unsplash and Visualhunt.</source>
        <translation>Vorlagenporträts: die Avatar-Sammlung inter-faces (CC0 1.0) und Fotos von Pexels, Unsplash und Visualhunt.</translation>
    </message>
    <message>
        <source>The store page did not open</source>
        <translation>Die Store-Seite hat sich nicht geöffnet</translation>
    </message>
    <message>
        <source>No program on this computer opened the store page. Thank you all the same!</source>
        <translation>Kein Programm auf diesem Computer hat die Store-Seite geöffnet. Trotzdem vielen Dank!</translation>
    </message>
</context>
<context>
    <name>TokenSheet</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Service token</source>
        <translation>Dienst-Token</translation>
    </message>
    <message>
        <source>Paste your token here</source>
        <translation>Token hier einfügen</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>The hosted face-swap model runs on the Replicate prediction service; its token comes from your account&apos;s API tokens page.</source>
        <translation>Das gehostete Face-Swap-Modell läuft beim Vorhersagedienst Replicate; den Token gibt es auf der Seite „API tokens“ deines Kontos.</translation>
    </message>
</context>
<context>
    <name>UploadScreen</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Your photo</source>
        <translation>Dein Foto</translation>
    </message>
    <message>
        <source>Please upload a clear 1:1 square ratio image with your face visible.</source>
        <translation>Bitte lade ein klares, quadratisches Bild (1:1) hoch, auf dem dein Gesicht zu sehen ist.</translation>
    </message>
    <message>
        <source>Please ensure your image meets the following criteria: clear face view, no distant shots, no headless shots, and no group photos.</source>
        <translation>Bitte achte darauf, dass dein Bild diese Kriterien erfüllt: Gesicht deutlich sichtbar, keine Aufnahmen aus der Ferne, kein abgeschnittener Kopf und keine Gruppenfotos.</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>Geschlecht</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
</context>
<context>
    <name>vornel::DontLikeResultView</name>
    <message>
        <source>Send feedback via email to </source>
        <translation>Sende uns dein Feedback per E-Mail an </translation>
    </message>
</context>
<context>
    <name>vornel::EverythingElseView</name>
    <message>
        <source>Send your feedback via email to </source>
        <translation>Sende uns dein Feedback per E-Mail an </translation>
    </message>
</context>
<context>
    <name>vornel::FloatBottomImageSaved</name>
    <message>
        <source>Your image has been saved to a gallery.</source>
        <translation>Dein Bild wurde in einer Galerie gespeichert.</translation>
    </message>
    <message>
        <source>Your image has been saved to %1.</source>
        <translation>Dein Bild wurde in %1 gespeichert.</translation>
    </message>
    <message>
        <source>No file manager could be opened. The portrait is in %1.</source>
        <translation>Kein Dateimanager ließ sich öffnen. Das Porträt liegt in %1.</translation>
    </message>
    <message>
        <source>This portrait has already been saved. Save another copy?</source>
        <translation>Dieses Porträt wurde bereits gespeichert. Noch eine Kopie speichern?</translation>
    </message>
    <message>
        <source>This portrait has already been saved to %1. Save another copy?</source>
        <translation>Dieses Porträt wurde bereits in %1 gespeichert. Noch eine Kopie speichern?</translation>
    </message>
</context>
<context>
    <name>vornel::GalleryView</name>
    <message>
        <source>Man</source>
        <translation>Mann</translation>
    </message>
    <message>
        <source>Woman</source>
        <translation>Frau</translation>
    </message>
    <message>
        <source>No portraits yet. Choose &quot;Upload photo&quot; on the home screen, then a selfie and a set, and your first portrait will be kept here.</source>
        <translation>Noch keine Porträts. Wähle auf dem Startbildschirm „Foto hochladen“, dann ein Selfie und ein Set, und dein erstes Porträt wird hier aufbewahrt.</translation>
    </message>
    <message>
        <source>The newest %1 portraits (up to %2 MB) are kept on this computer; older ones are removed first.</source>
        <translation>Die neuesten %1 Porträts (bis zu %2 MB) werden auf diesem Computer aufbewahrt; ältere werden zuerst entfernt.</translation>
    </message>
</context>
<context>
    <name>vornel::HelpPage</name>
    <message>
        <source>. The email address has been copied to your clipboard for your convenience.</source>
        <translation>. Die E-Mail-Adresse wurde für dich in die Zwischenablage kopiert.</translation>
    </message>
</context>
<context>
    <name>vornel::PopupBottomFailedImagePickView</name>
    <message>
        <source>The photo must show one person only. Choose a photo of just yourself, or crop it so that only your face is in the frame.</source>
        <translation>Das Foto darf nur eine Person zeigen. Wähle ein Foto, auf dem nur du zu sehen bist, oder schneide es so zu, dass nur dein Gesicht im Bild ist.</translation>
    </message>
    <message>
        <source>Please choose an image that clearly shows your face without any obstructions such as sunglasses, hair, or hands. A clear selfie is preferred for best results.</source>
        <translation>Bitte wähle ein Bild, das dein Gesicht deutlich und ohne Verdeckungen wie Sonnenbrille, Haare oder Hände zeigt. Für die besten Ergebnisse eignet sich ein klares Selfie.</translation>
    </message>
</context>
<context>
    <name>vornel::ResultView</name>
    <message>
        <source>We&apos;re creating your profile picture</source>
        <translation>Wir erstellen dein Profilbild</translation>
    </message>
    <message>
        <source>Congratulations! Here&apos;s your outcome</source>
        <translation>Glückwunsch! Hier ist dein Ergebnis</translation>
    </message>
    <message>
        <source>Waiting for %1:%2</source>
        <translation>Wartezeit %1:%2</translation>
    </message>
</context>
<context>
    <name>vornel::ServiceToken</name>
    <message>
        <source>The token is empty.</source>
        <translation>Das Token ist leer.</translation>
    </message>
</context>
<context>
    <name>vornel::ServiceTokenRow</name>
    <message>
        <source>Set</source>
        <translation>Gesetzt</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Nicht gesetzt</translation>
    </message>
    <message>
        <source>Portraits are made by the hosted face-swap service.</source>
        <translation>Porträts werden vom gehosteten Face-Swap-Dienst erstellt.</translation>
    </message>
    <message>
        <source>Portraits are made on this computer; your photo does not leave it. Save a token to use the hosted service instead.</source>
        <translation>Porträts werden auf diesem Computer erstellt; dein Foto verlässt ihn nicht. Speichere einen Token, um stattdessen den gehosteten Dienst zu nutzen.</translation>
    </message>
    <message>
        <source>Portraits need a token for the hosted face-swap service.</source>
        <translation>Für Porträts ist ein Token für den gehosteten Face-Swap-Dienst nötig.</translation>
    </message>
</context>
<context>
    <name>vornel::SettingView</name>
    <message>
        <source>Send feedback by email to </source>
        <translation>Sende uns Feedback per E-Mail an </translation>
    </message>
    <message>
        <source> The address is saved on your clipboard.</source>
        <translation> Die Adresse ist in deiner Zwischenablage gespeichert.</translation>
    </message>
</context>
<context>
    <name>vornel::TokenSheetView</name>
    <message>
        <source>A service token is needed to generate portraits. Paste your token for the prediction service and save it.</source>
        <translation>Zum Erstellen von Porträts wird ein Dienst-Token benötigt. Füge dein Token für den Vorhersagedienst ein und speichere es.</translation>
    </message>
    <message>
        <source>The token of the REPLICATE_API_TOKEN environment variable is in use.</source>
        <translation>Das Token aus der Umgebungsvariable REPLICATE_API_TOKEN wird verwendet.</translation>
    </message>
    <message>
        <source>Your token is stored in the system&apos;s keyring.</source>
        <translation>Dein Token ist im Schlüsselbund des Systems gespeichert.</translation>
    </message>
    <message>
        <source>This app has a token built in; a token you save is used instead.</source>
        <translation>Diese App hat ein eingebautes Token; ein von dir gespeichertes Token wird stattdessen verwendet.</translation>
    </message>
    <message>
        <source>No token is set.</source>
        <translation>Es ist kein Token gesetzt.</translation>
    </message>
    <message>
        <source>Paste a token first.</source>
        <translation>Füge zuerst ein Token ein.</translation>
    </message>
    <message>
        <source>Checking the token…</source>
        <translation>Token wird geprüft …</translation>
    </message>
    <message>
        <source>The token does not work: </source>
        <translation>Das Token funktioniert nicht: </translation>
    </message>
    <message>
        <source>The token works, but it could not be stored: </source>
        <translation>Das Token funktioniert, konnte aber nicht gespeichert werden: </translation>
    </message>
    <message>
        <source>The token works and is saved.</source>
        <translation>Das Token funktioniert und ist gespeichert.</translation>
    </message>
    <message>
        <source>The token could not be removed: </source>
        <translation>Das Token konnte nicht entfernt werden: </translation>
    </message>
    <message>
        <source>Your token was removed.</source>
        <translation>Dein Token wurde entfernt.</translation>
    </message>
    <message>
        <source>The service could not be reached, so the token was not checked. Check the network connection and try again. (</source>
        <translation>Der Dienst war nicht erreichbar, daher wurde der Token nicht geprüft. Prüfe die Netzwerkverbindung und versuche es erneut. (</translation>
    </message>
</context>
<context>
    <name>vornel::UploadView</name>
    <message>
        <source>Man</source>
        <translation>Mann</translation>
    </message>
    <message>
        <source>Woman</source>
        <translation>Frau</translation>
    </message>
</context>
</TS>
