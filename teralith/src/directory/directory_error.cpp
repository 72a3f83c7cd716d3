#include "teralith/directory/directory_error.hpp"

#include "teralith_common/debug_text.hpp"

namespace teralith {
namespace {

using common::debug_path;

std::string io_debug(const SharedIoError& io) { return io ? io->debug() : "None"; }

}  // namespace

OpenDirectoryError OpenDirectoryError::does_not_exist(std::filesystem::path path) {
  OpenDirectoryError e;
  e.kind_ = Kind::DoesNotExist;
  e.path_ = std::move(path);
  return e;
}
OpenDirectoryError OpenDirectoryError::not_a_directory(std::filesystem::path path) {
  OpenDirectoryError e;
  e.kind_ = Kind::NotADirectory;
  e.path_ = std::move(path);
  return e;
}
OpenDirectoryError OpenDirectoryError::failed_to_create_temp_dir(common::IoError error) {
  OpenDirectoryError e;
  e.kind_ = Kind::FailedToCreateTempDir;
  e.io_ = share(std::move(error));
  return e;
}
OpenDirectoryError OpenDirectoryError::io_error(common::IoError error, std::filesystem::path directory_path) {
  OpenDirectoryError e;
  e.kind_ = Kind::IoError;
  e.io_ = share(std::move(error));
  e.path_ = std::move(directory_path);
  return e;
}

std::string OpenDirectoryError::display() const {
  switch (kind_) {
    case Kind::DoesNotExist: return "Directory does not exist: '" + path_.native() + "'.";
    case Kind::NotADirectory: return "Path exists but is not a directory: '" + path_.native() + "'.";
    case Kind::FailedToCreateTempDir: return "Failed to create a temporary directory: '" + io_->display() + "'.";
    case Kind::IoError:
      return "IoError '" + io_debug(io_) + "' while create directory in: '" + debug_path(path_) + "'.";
  }
  return {};
}

std::string OpenDirectoryError::debug() const {
  switch (kind_) {
    case Kind::DoesNotExist: return "DoesNotExist(" + debug_path(path_) + ")";
    case Kind::NotADirectory: return "NotADirectory(" + debug_path(path_) + ")";
    case Kind::FailedToCreateTempDir: return "FailedToCreateTempDir(" + io_debug(io_) + ")";
    case Kind::IoError:
      return "IoError { io_error: " + io_debug(io_) + ", directory_path: " + debug_path(path_) + " }";
  }
  return {};
}

OpenReadError OpenReadError::file_does_not_exist(std::filesystem::path path) {
  OpenReadError e;
  e.kind_ = Kind::FileDoesNotExist;
  e.path_ = std::move(path);
  return e;
}
OpenReadError OpenReadError::io_error(common::IoError error, std::filesystem::path filepath) {
  OpenReadError e;
  e.kind_ = Kind::IoError;
  e.io_ = share(std::move(error));
  e.path_ = std::move(filepath);
  return e;
}
OpenReadError OpenReadError::incompatible_index(Incompatibility incompatibility) {
  OpenReadError e;
  e.kind_ = Kind::IncompatibleIndex;
  e.incompatibility_ = std::move(incompatibility);
  return e;
}

std::string OpenReadError::display() const {
  switch (kind_) {
    case Kind::FileDoesNotExist: return "Files does not exist: " + debug_path(path_);
    case Kind::IoError:
      return "IoError: '" + io_debug(io_) + "' happened while opening the following file for Read: " + path_.native() +
             ".";
    case Kind::IncompatibleIndex: return "Index version unsupported: " + incompatibility_.text();
  }
  return {};
}

std::string OpenReadError::debug() const {
  switch (kind_) {
    case Kind::FileDoesNotExist: return "FileDoesNotExist(" + debug_path(path_) + ")";
    case Kind::IoError: return "IoError { io_error: " + io_debug(io_) + ", filepath: " + debug_path(path_) + " }";
    case Kind::IncompatibleIndex: return "IncompatibleIndex(" + incompatibility_.text() + ")";
  }
  return {};
}

OpenWriteError OpenWriteError::file_already_exists(std::filesystem::path path) {
  OpenWriteError e;
  e.kind_ = Kind::FileAlreadyExists;
  e.path_ = std::move(path);
  return e;
}
OpenWriteError OpenWriteError::io_error(common::IoError error, std::filesystem::path filepath) {
  OpenWriteError e;
  e.kind_ = Kind::IoError;
  e.io_ = share(std::move(error));
  e.path_ = std::move(filepath);
  return e;
}

std::string OpenWriteError::display() const {
  switch (kind_) {
    case Kind::FileAlreadyExists: return "File already exists: '" + path_.native() + "'";
    case Kind::IoError:
      return "IoError '" + io_debug(io_) + "' while opening file for write: '" + path_.native() + "'.";
  }
  return {};
}

std::string OpenWriteError::debug() const {
  switch (kind_) {
    case Kind::FileAlreadyExists: return "FileAlreadyExists(" + debug_path(path_) + ")";
    case Kind::IoError: return "IoError { io_error: " + io_debug(io_) + ", filepath: " + debug_path(path_) + " }";
  }
  return {};
}

DeleteError DeleteError::file_does_not_exist(std::filesystem::path path) {
  DeleteError e;
  e.kind_ = Kind::FileDoesNotExist;
  e.path_ = std::move(path);
  return e;
}
DeleteError DeleteError::io_error(common::IoError error, std::filesystem::path filepath) {
  DeleteError e;
  e.kind_ = Kind::IoError;
  e.io_ = share(std::move(error));
  e.path_ = std::move(filepath);
  return e;
}

std::string DeleteError::debug() const {
  if (kind_ == Kind::FileDoesNotExist) return "FileDoesNotExist(" + debug_path(path_) + ")";
  return "IoError { io_error: " + io_debug(io_) + ", filepath: " + debug_path(path_) + " }";
}

LockError LockError::io_error(common::IoError error) {
  LockError e;
  e.kind_ = Kind::IoError;
  e.io_ = share(std::move(error));
  return e;
}

std::string LockError::debug() const {
  return kind_ == Kind::LockBusy ? "LockBusy" : "IoError(" + io_debug(io_) + ")";
}

}  // namespace teralith
