#pragma once

class InstallerHost;
class QNetworkAccessManager;
class QObject;

// A network access manager for the installer's requests: it goes through the
// proxy that the system's settings name for each address (directly when they
// name none), and answers a proxy that asks for credentials with what the
// host offers. Lives on the thread that makes it.
QNetworkAccessManager *newNetworkAccessManager(InstallerHost *host, QObject *parent);
