// The directory layer's errors, with their display texts and debug forms.
//
// Every embedded I/O error is held with shared ownership, so the errors copy cheaply.
// Display texts keep their historical wording ("Files does not exist", "while create
// directory in"): callers and tests compare them.
//
// Thread safety: plain values.

#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "teralith/version.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

using SharedIoError = std::shared_ptr<const common::IoError>;
inline SharedIoError share(common::IoError error) { return std::make_shared<const common::IoError>(std::move(error)); }

// What every directory error holds: its kind, the file or folder it concerns (empty for
// the kinds without one) and the I/O error behind it (null for the kinds without one).
template <class Self, class K>
class FileErrorBase {
 public:
  using Kind = K;
  // The kind that wraps an I/O error met on `path`.
  static Self io_error(common::IoError error, std::filesystem::path path) {
    return Self(Kind::IoError, std::move(path), share(std::move(error)));
  }

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const SharedIoError& io() const { return io_; }

 protected:
  FileErrorBase(Kind kind, std::filesystem::path path, SharedIoError io = nullptr)
      : kind_(kind), path_(std::move(path)), io_(std::move(io)) {}

 private:
  Kind kind_;
  std::filesystem::path path_;
  SharedIoError io_;
};

enum class OpenDirectoryErrorKind : uint8_t { DoesNotExist, NotADirectory, FailedToCreateTempDir, IoError };

class OpenDirectoryError : public FileErrorBase<OpenDirectoryError, OpenDirectoryErrorKind> {
 public:
  static OpenDirectoryError does_not_exist(std::filesystem::path path) { return {Kind::DoesNotExist, std::move(path)}; }
  static OpenDirectoryError not_a_directory(std::filesystem::path path) {
    return {Kind::NotADirectory, std::move(path)};
  }
  static OpenDirectoryError failed_to_create_temp_dir(common::IoError error) {
    return {Kind::FailedToCreateTempDir, {}, share(std::move(error))};
  }

  std::string display() const;
  std::string debug() const;

 private:
  using FileErrorBase::FileErrorBase;
};

enum class OpenReadErrorKind : uint8_t { FileDoesNotExist, IoError, IncompatibleIndex };

class OpenReadError : public FileErrorBase<OpenReadError, OpenReadErrorKind> {
 public:
  static OpenReadError file_does_not_exist(std::filesystem::path path) {
    return {Kind::FileDoesNotExist, std::move(path)};
  }
  static OpenReadError incompatible_index(Incompatibility incompatibility) {
    OpenReadError e(Kind::IncompatibleIndex, {});
    e.incompatibility_ = std::move(incompatibility);
    return e;
  }

  const Incompatibility& incompatibility() const { return incompatibility_; }
  std::string display() const;
  std::string debug() const;

 private:
  using FileErrorBase::FileErrorBase;
  Incompatibility incompatibility_;
};

enum class OpenWriteErrorKind : uint8_t { FileAlreadyExists, IoError };

class OpenWriteError : public FileErrorBase<OpenWriteError, OpenWriteErrorKind> {
 public:
  static OpenWriteError file_already_exists(std::filesystem::path path) {
    return {Kind::FileAlreadyExists, std::move(path)};
  }

  std::string display() const;
  std::string debug() const;

 private:
  using FileErrorBase::FileErrorBase;
};

enum class DeleteErrorKind : uint8_t { FileDoesNotExist, IoError };

// Never displayed; its debug form serves logs and tests.
class DeleteError : public FileErrorBase<DeleteError, DeleteErrorKind> {
 public:
  static DeleteError file_does_not_exist(std::filesystem::path path) { return {Kind::FileDoesNotExist, std::move(path)}; }

  std::string debug() const;

 private:
  using FileErrorBase::FileErrorBase;
};

enum class LockErrorKind : uint8_t { LockBusy, IoError };

class LockError : public FileErrorBase<LockError, LockErrorKind> {
 public:
  static LockError lock_busy() { return {Kind::LockBusy, {}}; }
  static LockError io_error(common::IoError error) { return {Kind::IoError, {}, share(std::move(error))}; }

  // `LockBusy`, or `IoError(<the I/O error's debug form>)`.
  std::string debug() const;

 private:
  using FileErrorBase::FileErrorBase;
};

}  // namespace teralith
