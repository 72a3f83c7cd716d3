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

class OpenDirectoryError {
 public:
  enum class Kind : uint8_t { DoesNotExist, NotADirectory, FailedToCreateTempDir, IoError };
  static OpenDirectoryError does_not_exist(std::filesystem::path path);
  static OpenDirectoryError not_a_directory(std::filesystem::path path);
  static OpenDirectoryError failed_to_create_temp_dir(common::IoError error);
  static OpenDirectoryError io_error(common::IoError error, std::filesystem::path directory_path);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const SharedIoError& io() const { return io_; }
  std::string display() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::DoesNotExist;
  std::filesystem::path path_;
  SharedIoError io_;
};

class OpenReadError {
 public:
  enum class Kind : uint8_t { FileDoesNotExist, IoError, IncompatibleIndex };
  static OpenReadError file_does_not_exist(std::filesystem::path path);
  static OpenReadError io_error(common::IoError error, std::filesystem::path filepath);
  static OpenReadError incompatible_index(Incompatibility incompatibility);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const SharedIoError& io() const { return io_; }
  const Incompatibility& incompatibility() const { return incompatibility_; }
  std::string display() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::FileDoesNotExist;
  std::filesystem::path path_;
  SharedIoError io_;
  Incompatibility incompatibility_;
};

class OpenWriteError {
 public:
  enum class Kind : uint8_t { FileAlreadyExists, IoError };
  static OpenWriteError file_already_exists(std::filesystem::path path);
  static OpenWriteError io_error(common::IoError error, std::filesystem::path filepath);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const SharedIoError& io() const { return io_; }
  std::string display() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::FileAlreadyExists;
  std::filesystem::path path_;
  SharedIoError io_;
};

// Never displayed; its debug form serves logs and tests.
class DeleteError {
 public:
  enum class Kind : uint8_t { FileDoesNotExist, IoError };
  static DeleteError file_does_not_exist(std::filesystem::path path);
  static DeleteError io_error(common::IoError error, std::filesystem::path filepath);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const SharedIoError& io() const { return io_; }
  std::string debug() const;

 private:
  Kind kind_ = Kind::FileDoesNotExist;
  std::filesystem::path path_;
  SharedIoError io_;
};

class LockError {
 public:
  enum class Kind : uint8_t { LockBusy, IoError };
  static LockError lock_busy() { return LockError(); }
  static LockError io_error(common::IoError error);

  Kind kind() const { return kind_; }
  const SharedIoError& io() const { return io_; }
  // `LockBusy`, or `IoError(<the I/O error's debug form>)`.
  std::string debug() const;

 private:
  Kind kind_ = Kind::LockBusy;
  SharedIoError io_;
};

}  // namespace teralith
