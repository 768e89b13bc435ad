#include "filesvc/filesvc.h"

// Placeholder until the routines land.
namespace kovalin {
void FileCopy(const std::string&, const std::string&, ErrorCode& error, CreateDisposition) { error = 1; }
void FileDelete(const std::string&, ErrorCode& error) { error = 1; }
void FileExists(const std::string&, TruthValue& answer) { answer = 0; }
void FileCommit(const std::string&, ErrorCode& error) { error = 1; }
void FileRename(const std::string&, const std::string&, ErrorCode& error) { error = 1; }
}  // namespace kovalin
