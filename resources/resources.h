#pragma once

// The installer's embedded resources, in the static library quarv_resources:
//
//   ":/bootstrap.json"   the elevation condition checked before installing
//   ":/svg/..."          logo, window icon and the dialogs' icons
//   ":/i18n/..."         core_de.qm (the program's German catalogue) and Qt's
//                        own German catalogues qt_de.qm and qtbase_de.qm
//
// No font is embedded under ":/fonts/": none with a licence that allows
// embedding is at hand, and the program skips a missing font.
//
// Resources compiled into a static library are not registered by themselves:
// nothing refers to them, so the linker leaves them out. Every executable that
// links quarv_resources (the installer and the tests that need the resources)
// calls initResources() once, before the resources are used, e.g. first thing
// in main() or in a test's initTestCase().
void initResources();
