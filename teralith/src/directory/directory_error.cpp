/*
 * Turns the directory layer's errors into text. The display functions build sentences for users,
 * and the debug functions print the kind's name with its fields. Both choose by kind() and then
 * read just the payload that belongs to that kind: a path, a shared I/O error or an
 * incompatibility. The wrapped I/O error mostly appears in its debug form, even inside display
 * sentences.
 */
#include "teralith/directory/directory_error.hpp"

#include "teralith_common/debug_text.hpp"

namespace teralith {
namespace {

using common::debug_path;

// The I/O error is held by a pointer that may be null, and a null one prints as "None" instead of
// being dereferenced.
std::string io_debug(const SharedIoError& io) { return io ? io->debug() : "None"; }

// The debug form of the kinds that wrap an I/O error met on a file.
std::string file_io_debug(const SharedIoError& io, const std::filesystem::path& path) {
  return "IoError { io_error: " + io_debug(io) + ", filepath: " + debug_path(path) + " }";
}

}  // namespace

std::string OpenDirectoryError::display() const {
  switch (kind()) {
    case Kind::DoesNotExist: return "Directory does not exist: '" + path().native() + "'.";
    case Kind::NotADirectory: return "Path exists but is not a directory: '" + path().native() + "'.";
    case Kind::FailedToCreateTempDir: return "Failed to create a temporary directory: '" + io()->display() + "'.";
    case Kind::IoError:
      return "IoError '" + io_debug(io()) + "' while create directory in: '" + debug_path(path()) + "'.";
  }
  // Reached only if kind() holds a value without a case above. With no default label, a compiler
  // can warn when a new kind is added but not handled here.
  return {};
}

std::string OpenDirectoryError::debug() const {
  switch (kind()) {
    case Kind::DoesNotExist: return "DoesNotExist(" + debug_path(path()) + ")";
    case Kind::NotADirectory: return "NotADirectory(" + debug_path(path()) + ")";
    case Kind::FailedToCreateTempDir: return "FailedToCreateTempDir(" + io_debug(io()) + ")";
    case Kind::IoError:
      return "IoError { io_error: " + io_debug(io()) + ", directory_path: " + debug_path(path()) + " }";
  }
  return {};
}

std::string OpenReadError::display() const {
  switch (kind()) {
    case Kind::FileDoesNotExist: return "Files does not exist: " + debug_path(path());
    case Kind::IoError:
      return "IoError: '" + io_debug(io()) + "' happened while opening the following file for Read: " + path().native() +
             ".";
    // This kind carries an incompatibility in place of a path or an I/O error, so neither of those
    // is read.
    case Kind::IncompatibleIndex: return "Index version unsupported: " + incompatibility().text();
  }
  return {};
}

std::string OpenReadError::debug() const {
  switch (kind()) {
    case Kind::FileDoesNotExist: return "FileDoesNotExist(" + debug_path(path()) + ")";
    case Kind::IoError: return file_io_debug(io(), path());
    case Kind::IncompatibleIndex: return "IncompatibleIndex(" + incompatibility().text() + ")";
  }
  return {};
}

std::string OpenWriteError::display() const {
  switch (kind()) {
    case Kind::FileAlreadyExists: return "File already exists: '" + path().native() + "'";
    case Kind::IoError:
      return "IoError '" + io_debug(io()) + "' while opening file for write: '" + path().native() + "'.";
  }
  return {};
}

std::string OpenWriteError::debug() const {
  switch (kind()) {
    case Kind::FileAlreadyExists: return "FileAlreadyExists(" + debug_path(path()) + ")";
    case Kind::IoError: return file_io_debug(io(), path());
  }
  return {};
}

// Any kind other than FileDoesNotExist is printed as an I/O error, so a new kind needs its own
// branch here.
std::string DeleteError::debug() const {
  if (kind() == Kind::FileDoesNotExist) return "FileDoesNotExist(" + debug_path(path()) + ")";
  return file_io_debug(io(), path());
}

// LockBusy has no payload to print; every other kind is shown as a wrapped I/O error, without a
// path.
std::string LockError::debug() const {
  return kind() == Kind::LockBusy ? "LockBusy" : "IoError(" + io_debug(io()) + ")";
}

}  // namespace teralith
