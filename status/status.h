// The status application `vantorstat`: a tray icon and a status window
// that show the service's progress, alerts and history, start and stop a
// backup and offer client updates.
//
//   app/       start-up and single instance, the status window and its
//              panel, the tray icon, the about, alert and update dialogs,
//              the history window, transfer rates, the check of an
//              offered update and its elevated start
//   elevated/  `vantorupdate`, which pkexec runs as root: it checks an
//              update again and runs the copy it checked
//   tools/     `install_settings`, which the install runs to record where
//              the desktop programs are
//
// Every window runs on the GUI thread; the pipe client delivers the
// service's messages as events (client/pipe/).
#pragma once
