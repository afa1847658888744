// Turning the option "graylist" on or off while the utility runs. While
// the option is off the graylisted folders are always excluded, so what
// the user chose inside them counts differently afterwards: each
// graylisted folder is cleared in the selection and what the user had
// chosen explicitly at and below it is chosen again, the estimate now
// judging it against the new always-excluded list. The file-system tab's
// tree then reads its folders anew, so that its boxes and the folders it
// lists follow.
//
// Thread-safety: on the GUI thread only.
#pragma once

class SelectedFiles;
class ShellTree;

// Holds the new value (the option stays held until the options page saves),
// rebuilds the always-excluded list and replays the selection.
void ReconcileGraylist(bool graylist, SelectedFiles& model, ShellTree& tree);
