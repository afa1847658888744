// The configuration utility `vantorconf`: the set-up wizard of a new
// install, then the main window with the backup sets, the file system,
// the options, the schedule, the history and the restore page.
//
//   app/        start-up, single instance, splash screen and its loader,
//               the main window, the wizard's frame, the dialogs (log-in,
//               proxy, network share, encryption, error) and the small
//               custom controls and sizers
//   wizard/     the wizard's pages: log-in, encryption and its key, scan,
//               backup sets, bandwidth test, speed, the last page
//   model/      the selection model `SelectedFiles` with its state sync,
//               its size estimate (`Calculator`, churn) and the file
//               attribute cache `StatCache`; no windows
//   selection/  the selection's windows: the file-system tree and lists,
//               the sets panel, the set editor with its rule panel, the
//               estimate's and set evaluation's wait dialogs
//   panels/     the options, schedule and restore pages, the restore's
//               wait and verification, the system-state restore wizard
//   history/    the history page and its lists
//
// Each panel and dialog takes what it needs in its constructor; the
// application object is reached only from app/. Every window runs on the
// GUI thread; the selection model's worker threads and the estimate's
// calculator state their own rules in their headers.
#pragma once
