<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>PreferencesWindow</name>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Tarvolin program folder</source>
        <translation>Tarvolin-Programmordner</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>Choose the Tarvolin program folder</source>
        <translation>Den Tarvolin-Programmordner auswählen</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Dienst</translation>
    </message>
    <message>
        <source>Start Tarvolin Launcher when I log in</source>
        <translation>Tarvolin Launcher beim Anmelden starten</translation>
    </message>
    <message>
        <source>Start the Tarvolin service when the launcher starts</source>
        <translation>Den Tarvolin-Dienst starten, wenn der Launcher startet</translation>
    </message>
    <message>
        <source>Start the service in debug mode</source>
        <translation>Den Dienst im Debug-Modus starten</translation>
    </message>
    <message>
        <source>Web clients</source>
        <translation>Web-Clients</translation>
    </message>
    <message>
        <source>Open the Tarvolin client after an automatic start</source>
        <translation>Nach einem automatischen Start den Tarvolin-Client öffnen</translation>
    </message>
    <message>
        <source>Open the Runner after an automatic start</source>
        <translation>Nach einem automatischen Start den Runner öffnen</translation>
    </message>
    <message>
        <source>Open the Scheduler after an automatic start</source>
        <translation>Nach einem automatischen Start den Scheduler öffnen</translation>
    </message>
    <message>
        <source>Open the web clients in:</source>
        <translation>Web-Clients öffnen in:</translation>
    </message>
    <message>
        <source>Tarvolin home page</source>
        <translation>Website von Tarvolin</translation>
    </message>
    <message>
        <source>Show the service console when the service starts</source>
        <translation>Die Konsole des Dienstes anzeigen, wenn der Dienst startet</translation>
    </message>
    <message>
        <source>Restart the service if it stops unexpectedly</source>
        <translation>Den Dienst neu starten, wenn er unerwartet stoppt</translation>
    </message>
</context>
<context>
    <name>XdgAutostart</name>
    <message>
        <source>The login entry %1 belongs to another program. Tarvolin Launcher neither changes nor removes it.</source>
        <translation>Der Anmeldeeintrag %1 gehört zu einem anderen Programm. Tarvolin Launcher ändert ihn nicht und entfernt ihn nicht.</translation>
    </message>
    <message>
        <source>The login entry %1 belongs to another program (%2). Tarvolin Launcher neither changes nor removes it.</source>
        <translation>Der Anmeldeeintrag %1 gehört zu einem anderen Programm (%2). Tarvolin Launcher ändert ihn nicht und entfernt ihn nicht.</translation>
    </message>
    <message>
        <source>%1 could not be removed: %2.</source>
        <translation>%1 konnte nicht entfernt werden: %2.</translation>
    </message>
    <message>
        <source>The folder %1 could not be made.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>%1 could not be written: %2.</source>
        <translation>%1 konnte nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>%1 could not be read: %2.</source>
        <translation>%1 konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>%1 could not be changed, as it cannot be read as a desktop entry: %2.</source>
        <translation>%1 konnte nicht geändert werden, da die Datei nicht als Desktop-Eintrag gelesen werden kann: %2.</translation>
    </message>
</context>
<context>
    <name>tarvolin::AppDelegate</name>
    <message>
        <source>Please select your Halvex Tarvolin program folder.</source>
        <translation>Bitte wählen Sie Ihren Halvex-Tarvolin-Programmordner aus.</translation>
    </message>
    <message>
        <source>Tarvolin Launcher could not find your Halvex Tarvolin program folder.</source>
        <translation>Tarvolin Launcher konnte Ihren Halvex-Tarvolin-Programmordner nicht finden.</translation>
    </message>
    <message>
        <source>Default browser</source>
        <translation>Standardbrowser</translation>
    </message>
    <message>
        <source>%1 could not be opened: no web browser is installed to open web addresses. Install one, then try again.</source>
        <translation>%1 konnte nicht geöffnet werden: Es ist kein Webbrowser installiert, der Webadressen öffnet. Installieren Sie einen und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>%1 could not be opened: %2, the browser chosen in Preferences, is not installed. Choose another browser there, or &quot;%3&quot;.</source>
        <translation>%1 konnte nicht geöffnet werden: %2, der in den Einstellungen gewählte Browser, ist nicht installiert. Wählen Sie dort einen anderen Browser oder „%3“.</translation>
    </message>
    <message>
        <source>%1 could not be opened: the default web browser could not be started.</source>
        <translation>%1 konnte nicht geöffnet werden: Der Standard-Webbrowser konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>%1 could not be opened: the default web browser could not be started (%2).</source>
        <translation>%1 konnte nicht geöffnet werden: Der Standard-Webbrowser konnte nicht gestartet werden (%2).</translation>
    </message>
    <message>
        <source>%1 could not be opened: %2 could not be started.</source>
        <translation>%1 konnte nicht geöffnet werden: %2 konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>%1 could not be opened: %2 could not be started (%3).</source>
        <translation>%1 konnte nicht geöffnet werden: %2 konnte nicht gestartet werden (%3).</translation>
    </message>
    <message>
        <source>The address could not be opened</source>
        <translation>Die Adresse konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Launcher for Tarvolin

Version 0.9.3, 2017-08-22

Tarvolin is a product of Halvex. This launcher comes with no warranty.

</source>
        <translation>Launcher für Tarvolin

Version 0.9.3 vom 22.08.2017

Tarvolin ist ein Produkt von Halvex. Für diesen Launcher wird keine Gewährleistung übernommen.

</translation>
    </message>
    <message>
        <source>Tarvolin Launcher could not save your settings.</source>
        <translation>Tarvolin Launcher konnte Ihre Einstellungen nicht speichern.</translation>
    </message>
    <message>
        <source>The settings file %1 could not be written, so your last change will not be there when the launcher starts again. Changes that cannot be written either are not reported again in this run.</source>
        <translation>Die Einstellungsdatei %1 konnte nicht geschrieben werden; Ihre letzte Änderung fehlt daher, wenn der Launcher das nächste Mal startet. Weitere Änderungen, die ebenso wenig geschrieben werden können, meldet er bis zu seinem Ende nicht noch einmal.</translation>
    </message>
    <message>
        <source>The runTarvolin.command script could not be found in %1.</source>
        <translation>Das Skript runTarvolin.command wurde in %1 nicht gefunden.</translation>
    </message>
    <message>
        <source>Please select a valid Halvex Tarvolin program folder.</source>
        <translation>Bitte wählen Sie einen gültigen Halvex-Tarvolin-Programmordner aus.</translation>
    </message>
    <message>
        <source>The config/tarvolin.properties file could not be found in %1.</source>
        <translation>Die Datei config/tarvolin.properties wurde in %1 nicht gefunden.</translation>
    </message>
    <message>
        <source>Please select a valid Halvex Tarvolin program folder in Preferences.</source>
        <translation>Bitte wählen Sie in den Einstellungen einen gültigen Halvex-Tarvolin-Programmordner aus.</translation>
    </message>
    <message>
        <source>The config/tarvolin.properties file could not be found in %1</source>
        <translation>Die Datei config/tarvolin.properties wurde in %1 nicht gefunden</translation>
    </message>
    <message>
        <source>Tarvolin Launcher could not use the properties file.</source>
        <translation>Tarvolin Launcher konnte die Properties-Datei nicht verwenden.</translation>
    </message>
    <message>
        <source>%1 is larger than %2 KB, which no Tarvolin properties file is. It was not read, and the web client addresses stay as they were.</source>
        <translation>%1 ist größer als %2 KB, und so groß ist keine Properties-Datei von Tarvolin. Sie wurde nicht gelesen; die Adressen der Web-Clients bleiben, wie sie waren.</translation>
    </message>
    <message>
        <source>The Tarvolin service could not be started.</source>
        <translation>Der Tarvolin-Dienst konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>%1 could not be run in %2: %3.</source>
        <translation>%1 konnte in %2 nicht ausgeführt werden: %3.</translation>
    </message>
    <message>
        <source>Stop Service</source>
        <translation>Dienst stoppen</translation>
    </message>
    <message>
        <source>Start Service</source>
        <translation>Dienst starten</translation>
    </message>
    <message>
        <source>It was ended by signal %1 (%2).</source>
        <translation>Er wurde durch das Signal %1 (%2) beendet.</translation>
    </message>
    <message>
        <source>It exited with status %1.</source>
        <translation>Er hat sich mit dem Status %1 beendet.</translation>
    </message>
    <message>
        <source>The Tarvolin service stopped</source>
        <translation>Der Tarvolin-Dienst läuft nicht mehr</translation>
    </message>
    <message>
        <source>Tarvolin Launcher could not change whether it starts when you log in.</source>
        <translation>Tarvolin Launcher konnte nicht ändern, ob er beim Anmelden startet.</translation>
    </message>
    <message>
        <source>Show Console</source>
        <translation>Konsole anzeigen</translation>
    </message>
    <message>
        <source>Open Tarvolin</source>
        <translation>Tarvolin öffnen</translation>
    </message>
    <message>
        <source>Open Runner</source>
        <translation>Runner öffnen</translation>
    </message>
    <message>
        <source>Open Scheduler</source>
        <translation>Scheduler öffnen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Tarvolin service: running</source>
        <translation>Tarvolin-Dienst: läuft</translation>
    </message>
    <message>
        <source>Tarvolin service: stopped</source>
        <translation>Tarvolin-Dienst: gestoppt</translation>
    </message>
    <message>
        <source>%1 could not be opened: its port is larger than 65535, so no browser can reach it. Correct the address in the product&apos;s properties file.</source>
        <translation>%1 konnte nicht geöffnet werden: Der Port ist größer als 65535, sodass kein Browser die Adresse erreichen kann. Korrigieren Sie die Adresse in der Properties-Datei des Produkts.</translation>
    </message>
    <message>
        <source>%1 could not be opened: only web addresses (http or https, with a host) are opened. Correct the address in the product&apos;s properties file.</source>
        <translation>%1 konnte nicht geöffnet werden: Geöffnet werden nur Webadressen (http oder https, mit einem Host). Korrigieren Sie die Adresse in der Properties-Datei des Produkts.</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <extracomment>Why a file could not be read, in &quot;%1 could not be read: %2.&quot;</extracomment>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is not UTF-8 text</source>
        <extracomment>Why a file could not be read, in &quot;%1 could not be read: %2.&quot;</extracomment>
        <translation>es ist kein UTF-8-Text</translation>
    </message>
    <message>
        <source>%1 could not be read: %2. The web client addresses stay as they were.</source>
        <translation>%1 konnte nicht gelesen werden: %2. Die Adressen der Web-Clients bleiben, wie sie waren.</translation>
    </message>
    <message>
        <source>Tarvolin Launcher cannot read its settings.</source>
        <translation>Tarvolin Launcher kann seine Einstellungen nicht lesen.</translation>
    </message>
    <message>
        <source>%1 The launcher runs with its default settings, and the choices you make now will not be kept: nothing is written over that file until the launcher starts again.</source>
        <extracomment>%1 is a whole sentence that names the settings file and tells what is wrong with it.</extracomment>
        <translation>%1 Der Launcher läuft mit seinen Standardeinstellungen, und was Sie jetzt einstellen, wird nicht behalten: Bis der Launcher das nächste Mal startet, wird nichts über diese Datei geschrieben.</translation>
    </message>
    <message>
        <source>Something is already answering at %1.</source>
        <translation>Unter %1 antwortet bereits etwas.</translation>
    </message>
    <message>
        <source>It may be a Tarvolin service started outside the launcher. A second service would find its address taken.</source>
        <translation>Es kann ein Tarvolin-Dienst sein, der außerhalb des Launchers gestartet wurde. Ein zweiter Dienst fände seine Adresse belegt.</translation>
    </message>
    <message>
        <source>Start Anyway</source>
        <translation>Trotzdem starten</translation>
    </message>
    <message>
        <source>The Tarvolin service does not answer</source>
        <translation>Der Tarvolin-Dienst antwortet nicht</translation>
    </message>
    <message>
        <source>Nothing answered at %1 within %2 seconds of the start. The service counts as running all the same.</source>
        <translation>Unter %1 hat innerhalb von %2 Sekunden nach dem Start nichts geantwortet. Der Dienst gilt trotzdem als laufend.</translation>
    </message>
    <message>
        <source>The service&apos;s log file does not exist yet.</source>
        <translation>Die Protokolldatei des Dienstes gibt es noch nicht.</translation>
    </message>
    <message>
        <source>It is written from the service&apos;s next start on: %1</source>
        <translation>Sie wird ab dem nächsten Start des Dienstes geschrieben: %1</translation>
    </message>
    <message>
        <source>The service&apos;s log file could not be opened.</source>
        <translation>Die Protokolldatei des Dienstes konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>%1

Its last words on standard error:
%2</source>
        <translation>%1

Seine letzten Worte auf der Standardfehlerausgabe:
%2</translation>
    </message>
    <message>
        <source>It will be started again in %1 s. %2</source>
        <translation>Er wird in %1 s erneut gestartet. %2</translation>
    </message>
    <message>
        <source>The Tarvolin service keeps stopping</source>
        <translation>Der Tarvolin-Dienst stoppt immer wieder</translation>
    </message>
    <message>
        <source>It stopped %1 times within %2 minutes, so it is not started again. Start it from the menu once the cause is mended. %3</source>
        <translation>Er ist %1-mal innerhalb von %2 Minuten gestoppt und wird daher nicht erneut gestartet. Starten Sie ihn über das Menü, sobald die Ursache behoben ist. %3</translation>
    </message>
    <message>
        <source>Tarvolin service: starting</source>
        <translation>Tarvolin-Dienst: startet</translation>
    </message>
    <message>
        <source>Tarvolin service: stopping</source>
        <translation>Tarvolin-Dienst: stoppt</translation>
    </message>
</context>
<context>
    <name>tarvolin::CommandLine</name>
    <message>
        <source>Start the Tarvolin service, in the running launcher or in this one.</source>
        <translation>Den Tarvolin-Dienst starten, im laufenden Launcher oder in diesem.</translation>
    </message>
    <message>
        <source>Stop the Tarvolin service of the running launcher.</source>
        <translation>Den Tarvolin-Dienst des laufenden Launchers stoppen.</translation>
    </message>
    <message>
        <source>Open the Tarvolin client, in the running launcher or in this one, while the service runs.</source>
        <translation>Den Tarvolin-Client öffnen, im laufenden Launcher oder in diesem, solange der Dienst läuft.</translation>
    </message>
    <message>
        <source>Starts and stops the Tarvolin service and opens its web clients, from the desktop&apos;s tray.
Without options it starts the launcher, or shows the Preferences of the one that runs.</source>
        <translation>Startet und stoppt aus dem Systemabschnitt der Kontrollleiste den Tarvolin-Dienst und öffnet seine Web-Clients.
Ohne Optionen wird der Launcher gestartet oder, wenn er schon läuft, werden seine Einstellungen angezeigt.</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Die Version anzeigen und beenden.</translation>
    </message>
    <message>
        <source>tarvolin-launcher: %1 Try tarvolin-launcher --help.</source>
        <translation>tarvolin-launcher: %1 Siehe tarvolin-launcher --help.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>Give one of --start-service, --stop-service and --open-tarvolin at most.</source>
        <translation>Geben Sie höchstens eine der Optionen --start-service, --stop-service und --open-tarvolin an.</translation>
    </message>
</context>
<context>
    <name>tarvolin::ConsoleWindow</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Open Log File</source>
        <translation>Protokolldatei öffnen</translation>
    </message>
    <message>
        <source>Tarvolin Service Console</source>
        <translation>Konsole des Tarvolin-Dienstes</translation>
    </message>
    <message>
        <source>Service output</source>
        <translation>Ausgabe des Dienstes</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
</context>
<context>
    <name>tarvolin::ControlInterface</name>
    <message>
        <source>The Tarvolin service is not running.</source>
        <translation>Der Tarvolin-Dienst läuft nicht.</translation>
    </message>
    <message>
        <source>No valid Tarvolin program folder is chosen; choose one in Preferences.</source>
        <translation>Es ist kein gültiger Tarvolin-Programmordner gewählt; wählen Sie einen in den Einstellungen.</translation>
    </message>
    <message>
        <source>The Tarvolin service could not be started.</source>
        <translation>Der Tarvolin-Dienst konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The Runner client is not installed.</source>
        <translation>Der Runner-Client ist nicht installiert.</translation>
    </message>
    <message>
        <source>Nothing was opened</source>
        <translation>Es wurde nichts geöffnet</translation>
    </message>
    <message>
        <source>The Tarvolin service is not running. Start it from the Tarvolin Launcher menu, then try again.</source>
        <translation>Der Tarvolin-Dienst läuft nicht. Starten Sie ihn im Menü von Tarvolin Launcher und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>No address is known for this client: the product&apos;s properties file gives none.</source>
        <translation>Für diesen Client ist keine Adresse bekannt: Die Properties-Datei des Produkts nennt keine.</translation>
    </message>
    <message>
        <source>The Tarvolin service is stopping; try again once it has stopped.</source>
        <translation>Der Tarvolin-Dienst stoppt gerade; versuchen Sie es erneut, sobald er gestoppt ist.</translation>
    </message>
    <message>
        <source>Something is already answering at the Tarvolin service&apos;s address; it may be a Tarvolin service started outside the launcher.</source>
        <translation>Unter der Adresse des Tarvolin-Dienstes antwortet bereits etwas; es kann ein Tarvolin-Dienst sein, der außerhalb des Launchers gestartet wurde.</translation>
    </message>
    <message>
        <source>The start was cancelled by a stop.</source>
        <translation>Der Start wurde durch ein Stoppen abgebrochen.</translation>
    </message>
</context>
<context>
    <name>tarvolin::Display</name>
    <message>
        <source>Tarvolin Launcher needs a graphical desktop, but no X server answers on display %1.</source>
        <translation>Tarvolin Launcher braucht eine grafische Arbeitsumgebung, aber auf dem Display %1 antwortet kein X-Server.</translation>
    </message>
    <message>
        <source>Tarvolin Launcher needs a graphical desktop, and none was found (neither DISPLAY nor WAYLAND_DISPLAY is set).</source>
        <translation>Tarvolin Launcher braucht eine grafische Arbeitsumgebung, und es wurde keine gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt).</translation>
    </message>
</context>
<context>
    <name>tarvolin::GioWorkspace</name>
    <message>
        <source>the GIO library could not be loaded</source>
        <extracomment>Why a browser could not be started, in &quot;%1 could not be opened: %2 could not be started (%3).&quot;</extracomment>
        <translation>die GIO-Bibliothek konnte nicht geladen werden</translation>
    </message>
</context>
<context>
    <name>tarvolin::MacLoginItem</name>
    <message>
        <source>Allow Tarvolin Launcher under Login Items in System Settings to start it when you log in.</source>
        <translation>Erlauben Sie Tarvolin Launcher in den Systemeinstellungen unter „Anmeldeobjekte“, damit er beim Anmelden startet.</translation>
    </message>
    <message>
        <source>macOS did not change the login item: %1</source>
        <translation>macOS hat das Anmeldeobjekt nicht geändert: %1</translation>
    </message>
</context>
<context>
    <name>tarvolin::PreferencesWindow</name>
    <message>
        <source>&amp;Launcher</source>
        <translation>&amp;Launcher</translation>
    </message>
    <message>
        <source>There is no tray on this desktop: the launcher&apos;s commands are in its &quot;Launcher&quot; menu (on GNOME, the AppIndicator extension shows tray icons).</source>
        <translation>Diese Arbeitsumgebung hat keinen Systemabschnitt für Symbole: Die Befehle des Launchers stehen in seinem Menü „Launcher“ (unter GNOME zeigt die Erweiterung AppIndicator solche Symbole an).</translation>
    </message>
</context>
<context>
    <name>tarvolin::Prefs</name>
    <message>
        <source>The settings file %1 is a folder, not a file.</source>
        <translation>Die Einstellungsdatei %1 ist ein Ordner, keine Datei.</translation>
    </message>
    <message>
        <source>The settings file %1 is a named pipe, not a file.</source>
        <translation>Die Einstellungsdatei %1 ist eine benannte Pipe, keine Datei.</translation>
    </message>
    <message>
        <source>The settings file %1 is a device, not a file.</source>
        <translation>Die Einstellungsdatei %1 ist ein Gerät, keine Datei.</translation>
    </message>
    <message>
        <source>The settings file %1 is a socket, not a file.</source>
        <translation>Die Einstellungsdatei %1 ist ein Socket, keine Datei.</translation>
    </message>
    <message>
        <source>The settings file %1 is not a regular file.</source>
        <translation>Die Einstellungsdatei %1 ist keine reguläre Datei.</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be read (%2).</source>
        <translation>Die Einstellungsdatei %1 kann nicht gelesen werden (%2).</translation>
    </message>
    <message>
        <source>The settings file %1 is %2 bytes long, more than the %3 bytes a settings file may have.</source>
        <translation>Die Einstellungsdatei %1 ist %2 Byte lang, mehr als die %3 Byte, die eine Einstellungsdatei haben darf.</translation>
    </message>
</context>
<context>
    <name>tarvolin::QtDialogs</name>
    <message>
        <source>Tarvolin Launcher</source>
        <translation>Tarvolin Launcher</translation>
    </message>
</context>
<context>
    <name>tarvolin::ServiceProcess</name>
    <message>
        <source>ended by signal %1 (%2), by itself</source>
        <translation>durch Signal %1 (%2) beendet, von selbst</translation>
    </message>
    <message>
        <source>ended by signal %1 (%2), killed by the launcher after its grace period</source>
        <translation>durch Signal %1 (%2) beendet, vom Launcher nach Ablauf seiner Schonfrist erzwungen</translation>
    </message>
    <message>
        <source>ended by signal %1 (%2), stopped by the launcher</source>
        <translation>durch Signal %1 (%2) beendet, vom Launcher gestoppt</translation>
    </message>
    <message>
        <source>ended with status %1, by itself</source>
        <translation>mit Status %1 beendet, von selbst</translation>
    </message>
    <message>
        <source>ended with status %1, killed by the launcher after its grace period</source>
        <translation>mit Status %1 beendet, vom Launcher nach Ablauf seiner Schonfrist erzwungen</translation>
    </message>
    <message>
        <source>ended with status %1, stopped by the launcher</source>
        <translation>mit Status %1 beendet, vom Launcher gestoppt</translation>
    </message>
    <message>
        <source>its watchdog could not join its process group</source>
        <translation>sein Überwachungsprozess konnte seiner Prozessgruppe nicht beitreten</translation>
    </message>
    <message>
        <source>Tarvolin Launcher: %1; this run is not logged.</source>
        <translation>Tarvolin Launcher: %1; dieser Lauf wird nicht protokolliert.</translation>
    </message>
</context>
<context>
    <name>tarvolin::SingleInstance</name>
    <message>
        <source>Tarvolin Launcher is running without a session bus, so it can only be asked to show its Preferences.</source>
        <translation>Tarvolin Launcher läuft ohne Sitzungsbus und kann deshalb nur gebeten werden, seine Einstellungen anzuzeigen.</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>ein Ordner</translation>
    </message>
    <message>
        <source>a symbolic link</source>
        <translation>eine symbolische Verknüpfung</translation>
    </message>
    <message>
        <source>a named pipe</source>
        <translation>eine benannte Pipe</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>ein Socket</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>ein Gerät</translation>
    </message>
    <message>
        <source>a file</source>
        <translation>eine Datei</translation>
    </message>
    <message>
        <source>%1 is %2</source>
        <translation>%1 ist %2</translation>
    </message>
    <message>
        <source>%1 cannot be opened (%2)</source>
        <translation>%1 kann nicht geöffnet werden (%2)</translation>
    </message>
    <message>
        <source>Tarvolin Launcher has no private folder for its lock, so it does not look for another launcher of yours.</source>
        <translation>Tarvolin Launcher hat keinen privaten Ordner für seine Sperre und sucht daher nicht nach einem anderen Launcher von Ihnen.</translation>
    </message>
    <message>
        <source>%1 cannot be locked (%2)</source>
        <translation>%1 kann nicht gesperrt werden (%2)</translation>
    </message>
    <message>
        <source>Tarvolin Launcher cannot lock out a second launcher: %1.</source>
        <translation>Tarvolin Launcher kann einen zweiten Launcher nicht aussperren: %1.</translation>
    </message>
    <message>
        <source>Tarvolin Launcher locks only its other lock file, as %1.</source>
        <translation>Tarvolin Launcher sperrt nur seine andere Sperrdatei, denn %1.</translation>
    </message>
    <message>
        <source>%1 cannot be a socket</source>
        <translation>%1 kann kein Socket sein</translation>
    </message>
    <message>
        <source>%1 cannot be listened on (%2)</source>
        <translation>An %1 kann nicht gelauscht werden (%2)</translation>
    </message>
    <message>
        <source>A second start of Tarvolin Launcher cannot reach this one: %1.</source>
        <translation>Ein zweiter Start von Tarvolin Launcher kann diesen nicht erreichen: %1.</translation>
    </message>
    <message>
        <source>there is no private folder</source>
        <translation>es gibt keinen privaten Ordner</translation>
    </message>
</context>
<context>
    <name>tarvolin::main</name>
    <message>
        <source>Tarvolin Launcher</source>
        <translation>Tarvolin Launcher</translation>
    </message>
    <message>
        <source>Tarvolin Launcher is already running but did not answer.</source>
        <translation>Tarvolin Launcher läuft bereits, hat aber nicht geantwortet.</translation>
    </message>
    <message>
        <source>Nothing was opened</source>
        <translation>Es wurde nichts geöffnet</translation>
    </message>
    <message>
        <source>The Tarvolin service is not running. Start it from the Tarvolin Launcher menu, then try again.</source>
        <translation>Der Tarvolin-Dienst läuft nicht. Starten Sie ihn im Menü von Tarvolin Launcher und versuchen Sie es dann erneut.</translation>
    </message>
</context>
<context>
    <name>tarvolin::service::OutputCapture</name>
    <message>
        <source>%1; this run is not logged.</source>
        <translation>%1; dieser Lauf wird nicht protokolliert.</translation>
    </message>
    <message>
        <source>%1; the rest of this run is not logged.</source>
        <translation>%1; der Rest dieses Laufs wird nicht protokolliert.</translation>
    </message>
</context>
<context>
    <name>tarvolin::service::ServiceLog</name>
    <message>
        <source>The folder %1 cannot be opened: %2</source>
        <translation>Der Ordner %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The folder %1 belongs to another user</source>
        <translation>Der Ordner %1 gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>%1 is a symbolic link</source>
        <translation>%1 ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a file of yours</source>
        <translation>%1 ist keine Datei, die Ihnen gehört</translation>
    </message>
    <message>
        <source>%1 cannot be renamed to %2: %3</source>
        <translation>%1 kann nicht in %2 umbenannt werden: %3</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>started %1</source>
        <extracomment>The line that opens a run of the service in its log and console; %1 is the command.</extracomment>
        <translation>gestartet: %1</translation>
    </message>
</context>
<context>
    <name>tarvolin::service::ServiceOutput</name>
    <message numerus="yes">
        <source>(%n bytes not shown)</source>
        <translation>
            <numerusform>(%n Byte nicht angezeigt)</numerusform>
            <numerusform>(%n Bytes nicht angezeigt)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tarvolin::service::TerminalText</name>
    <message>
        <source>[line cut]</source>
        <extracomment>Ends a line of the service&apos;s output that was too long to show in full.</extracomment>
        <translation>[Zeile gekürzt]</translation>
    </message>
</context>
</TS>
