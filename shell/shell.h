// The file-manager extension `vantorshell`: a loadable module that shows
// the backed-up files by backup time in a folder of its own and restores
// them, adds a menu item, and marks files with overlay icons; and
// `vantorexplorer`, the file manager it is loaded by here.
//
//   module/  the module's exports (class factory, registration, the host
//            processes it agrees to load in), `CShellExt` (menu item and
//            overlays) and its pipe client
//   core/    the namespace folder `CNamespaceFolder`: its items, columns,
//            enumerators, icons, menu commands, the backup-time and
//            restore dialogs, the restore progress window; the copies of
//            the configuration store and simple.map it reads, and the
//            per-thread manifests
//   host/    `vantorexplorer`: a window that browses folders through the
//            shell stand-in, shows overlays, menus and display names, and
//            runs the extension's commands from its command line
//
// The module links no GUI library: its windows go through the window and
// drawing stand-ins of platform/. Each header states its thread-safety.
#pragma once
