<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>DownloadWatch</name>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>%1, about %2 left</source>
        <translation>%1, noch etwa %2</translation>
    </message>
    <message>
        <source>Waiting for the network… The installer tries again by itself.</source>
        <translation>Warte auf das Netzwerk… Der Installer versucht es von selbst erneut.</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
</context>
<context>
    <name>AbstractDialog</name>
    <message>
        <source>Try again</source>
        <translation>Nochmal versuchen</translation>
    </message>
    <message>
        <source>Contact support</source>
        <translation>Support kontaktieren</translation>
    </message>
    <message>
        <source>It might help to restart this installer or your system</source>
        <translation>Ein Neustart des Systems oder Installers könnte helfen</translation>
    </message>
    <message>
        <source>Installation Error (inst_%1)</source>
        <translation>Fehler bei der Installation (inst_%1)</translation>
    </message>
    <message>
        <source>Please describe your problem here. Don&apos;t forget to add your customer number:<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Bitte beschreibe das Problem hier und füge deine Kundennummer ein (sofern vorhanden):

</translation>
    </message>
    <message>
        <source>Installation Error</source>
        <translation>Fehler bei der Installation</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Copy details</source>
        <translation>Details kopieren</translation>
    </message>
    <message>
        <source>Details copied</source>
        <translation>Details kopiert</translation>
    </message>
    <message>
        <source>Starts the failed step again.</source>
        <translation>Startet den fehlgeschlagenen Schritt erneut.</translation>
    </message>
    <message>
        <source>Writes a mail to support about this error.</source>
        <translation>Schreibt dem Support eine Mail zu diesem Fehler.</translation>
    </message>
    <message>
        <source>Copies the error, its cause and the installer&apos;s log to the clipboard.</source>
        <translation>Kopiert den Fehler, seine Ursache und das Protokoll des Installers in die Zwischenablage.</translation>
    </message>
    <message>
        <source>There is no network connection, or the server&apos;s name cannot be found.</source>
        <translation>Es besteht keine Netzwerkverbindung, oder der Name des Servers wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The server could not be reached.</source>
        <translation>Der Server war nicht erreichbar.</translation>
    </message>
    <message>
        <source>The connection to the server broke off.</source>
        <translation>Die Verbindung zum Server ist abgebrochen.</translation>
    </message>
    <message>
        <source>No data arrived for too long: the network or the server is too slow.</source>
        <translation>Zu lange kamen keine Daten an: Das Netzwerk oder der Server ist zu langsam.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was not trusted.</source>
        <translation>Dem Zertifikat des Servers wurde nicht vertraut.</translation>
    </message>
    <message>
        <source>The proxy server refused the connection.</source>
        <translation>Der Proxyserver hat die Verbindung abgelehnt.</translation>
    </message>
    <message>
        <source>The proxy server asks for a user name and password, which were not given or not accepted.</source>
        <translation>Der Proxyserver verlangt einen Benutzernamen und ein Passwort, die nicht angegeben oder nicht angenommen wurden.</translation>
    </message>
    <message>
        <source>The server refused access (status %1).</source>
        <translation>Der Server hat den Zugriff verweigert (Status %1).</translation>
    </message>
    <message>
        <source>The server does not have the file (status %1).</source>
        <translation>Die Datei ist auf dem Server nicht vorhanden (Status %1).</translation>
    </message>
    <message>
        <source>The server has a problem of its own (status %1). Please try again later.</source>
        <translation>Der Server hat ein Problem (Status %1). Bitte versuche es später noch einmal.</translation>
    </message>
    <message>
        <source>The server answered with status %1.</source>
        <translation>Der Server hat mit Status %1 geantwortet.</translation>
    </message>
    <message>
        <source>The disk that holds %1 is full.</source>
        <translation>Der Datenträger mit %1 ist voll.</translation>
    </message>
    <message>
        <source>%1 is in use by another program, such as a virus scanner.</source>
        <translation>%1 wird von einem anderen Programm verwendet, etwa einem Virenscanner.</translation>
    </message>
    <message>
        <source>%1 cannot be written to.</source>
        <translation>In %1 kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Cannot download installation files.&lt;br/&gt;HTTP status %1.</source>
        <translation>Die Installationsdateien konnten nicht heruntergeladen werden.&lt;br/&gt;HTTP-Status %1.</translation>
    </message>
    <message>
        <source>The installation information could not be verified.</source>
        <translation>Die Installationsinformationen konnten nicht überprüft werden.</translation>
    </message>
    <message>
        <source>No install information was found.</source>
        <translation>Es wurden keine Installationsinformationen gefunden.</translation>
    </message>
    <message>
        <source>No suitable file was found for your system.</source>
        <translation>Es wurde keine passende Installations-Datei für dein System gefunden.</translation>
    </message>
    <message>
        <source>Cannot write to disk.</source>
        <translation>Es kann nicht auf den Datenträger geschrieben werden.</translation>
    </message>
    <message>
        <source>Cannot extract installer data.</source>
        <translation>Die Installationsdaten können nicht entpackt werden.</translation>
    </message>
    <message>
        <source>Cannot open file.</source>
        <translation>Die Datei kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>File verification failed.</source>
        <translation>Die Überprüfung der Datei ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>GZIP compression isn&apos;t supported yet</source>
        <translation>GZIP-Komprimierung wird noch nicht unterstützt</translation>
    </message>
    <message>
        <source>Invalid compression format</source>
        <translation>Ungültiges Komprimierungsformat</translation>
    </message>
    <message>
        <source>No installed version found to remove.</source>
        <translation>Es wurde keine installierte Version zum Entfernen gefunden.</translation>
    </message>
    <message>
        <source>No uninstall information found.</source>
        <translation>Es wurden keine Informationen zur Deinstallation gefunden.</translation>
    </message>
    <message>
        <source>Some files in %1 could not be removed. Please close %2 and try again.</source>
        <translation>Einige Dateien in %1 konnten nicht entfernt werden. Bitte schließen Sie %2 und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The installer needs administrator rights to replace the old version. Please try again and confirm the prompt.</source>
        <translation>Der Installer benötigt Administratorrechte, um die alte Version zu ersetzen. Bitte versuche es erneut und bestätige die Abfrage.</translation>
    </message>
</context>
<context>
    <name>AlertWidget</name>
    <message>
        <source>Information</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>ElevationDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>InstallDialog</name>
    <message>
        <source>Downloads %1 and installs it.</source>
        <translation>Lädt %1 herunter und installiert es.</translation>
    </message>
    <message>
        <source>Closes the installer.</source>
        <translation>Schließt den Installer.</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Download and Install Update</source>
        <translation>Update laden und installieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>A new version &lt;b&gt;%1&lt;/b&gt; of &lt;b&gt;%2&lt;/b&gt; is available.</source>
        <translation>Eine neue Version &lt;b&gt;%1&lt;/b&gt; von &lt;b&gt;%2&lt;/b&gt; ist verfügbar.</translation>
    </message>
    <message>
        <source>You&apos;re currently using version %1.</source>
        <translation>Du benutzt aktuell Version %1.</translation>
    </message>
    <message>
        <source>Installation is complete. You may close this window now.</source>
        <translation>Installation erfolgreich abgeschlossen.&lt;br/&gt;Du kannst das Fenster nun schließen.</translation>
    </message>
    <message>
        <source>A new version of this installer is available.&lt;br/&gt;&lt;a href=&apos;#update&apos;&gt;Click here to download.&lt;/a&gt;</source>
        <translation>Eine neue Version dieses Installers ist verfügbar.&lt;br/&gt;&lt;a href=&apos;#update&apos;&gt;Jetzt herunterladen.&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Save new installer</source>
        <translation>Neuen Installer speichern</translation>
    </message>
    <message>
        <source>Executables (*.%1)</source>
        <translation>Ausführbare Dateien (*.%1)</translation>
    </message>
    <message>
        <source>Downloading new installer (%1 of %2 complete)</source>
        <translation>Lade neuen Installer (%1 von %2 geladen)</translation>
    </message>
    <message>
        <source>Download complete</source>
        <translation>Download abgeschlossen</translation>
    </message>
    <message>
        <source>Download complete. Would you like to start the new installer?</source>
        <translation>Soll der neue Installer jetzt gestartet werden?</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Verbinde…</translation>
    </message>
</context>
<context>
    <name>InstallerManager</name>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>To remove the old version, this installer requires admin privileges one-time. Please confirm the dialog that will appear.</source>
        <translation>Um die alte Software-Version zu entfernen benötigt der Installer kurzzeitig Administratorrechte. Bitte bestätigen Sie die entsprechende Meldung sobald diese erscheint.</translation>
    </message>
    <message>
        <source>Other Option</source>
        <translation>Alternative Option</translation>
    </message>
    <message>
        <source>Side by side Installation</source>
        <translation>Side-by-Side Installation</translation>
    </message>
    <message>
        <source>Without admin privileges the old version will remain and the new one will be installed side by side.</source>
        <translation>Ohne Administratorrechte kann die alte Version nicht entfernt werden. Die neue Version wird daher zusätzlich zur alten installiert.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Downloading files (%1 of %2 complete)</source>
        <translation>Lade Dateien (%1 von %2 geladen)</translation>
    </message>
    <message>
        <source>Downloading the full package</source>
        <translation>Lade das vollständige Paket</translation>
    </message>
    <message>
        <source>Extracting file %1</source>
        <translation>Entpacke Datei %1</translation>
    </message>
    <message>
        <source>Creating folder %1</source>
        <translation>Erstelle Ordner %1</translation>
    </message>
    <message>
        <source>Creating shortcut %1</source>
        <translation>Erstelle Verknüpfung %1</translation>
    </message>
    <message>
        <source>Removing old version(s)</source>
        <translation>Entferne alte Version(en)</translation>
    </message>
    <message>
        <source>Removing shortcut %1</source>
        <translation>Entferne Verknüpfung %1</translation>
    </message>
    <message>
        <source>Removing folder %1</source>
        <translation>Entferne Ordner %1</translation>
    </message>
    <message>
        <source>Removing &apos;%1&apos;</source>
        <translation>Entferne &apos;%1&apos;</translation>
    </message>
    <message>
        <source> (New)</source>
        <translation> (Neu)</translation>
    </message>
</context>
<context>
    <name>ProxyCredentialsDialog</name>
    <message>
        <source>Proxy Login</source>
        <translation>Proxy-Anmeldung</translation>
    </message>
    <message>
        <source>The proxy server %1 needs a user name and password.</source>
        <translation>Der Proxy-Server %1 benötigt einen Benutzernamen und ein Passwort.</translation>
    </message>
    <message>
        <source>The proxy server %1 did not accept the user name and password. Please enter them again.</source>
        <translation>Der Proxy-Server %1 hat den Benutzernamen und das Passwort nicht angenommen. Bitte gib sie erneut ein.</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>UninstallDialog</name>
    <message>
        <source>Removes %1.</source>
        <translation>Entfernt %1.</translation>
    </message>
    <message>
        <source>Keeps %1 and closes this window.</source>
        <translation>Behält %1 und schließt dieses Fenster.</translation>
    </message>
    <message>
        <source>Closes this window.</source>
        <translation>Schließt dieses Fenster.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete %1 and all of it&apos;s components?</source>
        <translation>Willst du %1 und allei seine Komponenten wirklich löschen?</translation>
    </message>
    <message>
        <source>Finished.&lt;br/&gt;You may close this window now.</source>
        <translation>Fertig!&lt;br/&gt;Du kannst das Fenster nun schließen.</translation>
    </message>
</context>
</TS>
