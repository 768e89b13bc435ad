#pragma once
// How each file travels to the holding directory and back.

namespace kovalin {

enum class MoveMethod {
  Copy,       // copy, commit, then delete the source, as the DOS utility does
  Rename,     // one rename each way (--move)
  RenameOnly  // a folder: one rename each way, or it stays; a folder is never copied
};

}  // namespace kovalin
