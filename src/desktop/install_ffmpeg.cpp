#include "desktop/install_ffmpeg.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "core/project_dirs.hpp"
#include "desktop/http_client.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

constexpr HttpLimits kArchiveLimits{std::chrono::seconds(15), std::chrono::hours(1), std::chrono::seconds(60),
                                    std::uint64_t{1} << 30};
// An FFmpeg build is well under this; a larger entry is a damaged or hostile archive.
constexpr std::uint64_t kMaxProgramBytes = std::uint64_t{1} << 30;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Status create_install_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) return {};
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error(error.message()).context("Failed to create install directory"));
  return {};
}

// The release archive, downloaded into `folder` under a temporary name that goes with it.
Result<TempFile> download_archive(const std::string& host, const std::filesystem::path& folder) {
  auto archive = TempFile::create(folder, "ffmpeg.zip");
  if (!archive) return fail(archive.error().context("Failed to download FFmpeg archive"));
  auto downloaded = http_get(host + "/ffmpeg/getrelease/zip", kArchiveLimits,
                             [&](std::string_view piece) { return archive->write(piece); });
  if (!downloaded) return fail(downloaded.error().error.context("Failed to download FFmpeg archive"));
  if (auto done = archive->finish(); !done) return fail(done.error().context("Failed to download FFmpeg archive"));
  return archive;
}

bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Copies the archive's entry named "ffmpeg" (in any folder) to "<folder>/ffmpeg", executable.
// Only that one entry is read and its path inside the archive is never used, so no entry can
// write anywhere else; libzip checks the entry's CRC as it reaches the end.
Status unpack_program(const std::filesystem::path& archive_path, const std::filesystem::path& folder) {
  int code = 0;
  const std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return fail(zip_error_text(code));
  const zip_int64_t index = zip_name_locate(archive.get(), "ffmpeg", ZIP_FL_NODIR);
  if (index < 0) return fail("the archive holds no ffmpeg program");
  if (is_symbolic_link(archive.get(), static_cast<zip_uint64_t>(index)))
    return fail("the archive's ffmpeg is a symbolic link");
  const std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) return fail(zip_strerror(archive.get()));

  auto program = TempFile::create(folder, "ffmpeg");
  if (!program) return fail(program.error());
  std::array<char, 1 << 16> buffer{};
  std::uint64_t total = 0;
  for (zip_int64_t read; (read = zip_fread(entry.get(), buffer.data(), buffer.size())) != 0;) {
    if (read < 0) return fail(zip_file_strerror(entry.get()));
    total += static_cast<std::uint64_t>(read);
    if (total > kMaxProgramBytes) return fail(fmt::format("the archive's ffmpeg is larger than {} bytes", kMaxProgramBytes));
    if (auto written = program->write(std::string_view(buffer.data(), static_cast<std::size_t>(read))); !written)
      return written;
  }
  if (auto mode = program->set_mode(0755); !mode) return mode;
  if (auto done = program->finish(); !done) return done;
  return program->persist(folder / "ffmpeg");
}

// The steps after the per-user folders are known; any failure is shown before it ends the task.
Status download_and_unpack(const std::string& host, const std::filesystem::path& install_folder,
                           TaskProgress& progress) {
  if (auto created = create_install_folder(install_folder); !created) return created;
  progress.set_status("Downloading FFmpeg archive...");
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  auto archive = download_archive(host, dirs->cache_dir);
  if (!archive) return fail(archive.error());
  progress.set_status("Unpacking binaries...");
  if (auto unpacked = unpack_program(archive->path(), install_folder); !unpacked)
    return fail(unpacked.error().context("Failed to unpack FFmpeg"));
  return {};  // the archive goes with its temporary file; a failure to remove it does not matter
}

Result<InstallValues> install_ffmpeg(const std::string& host, TaskProgress& progress) {
  if (!ask_install_ffmpeg()) return fail("User chose not to install");
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  progress.set_status("Locating FFmpeg release...");
  if (auto installed = download_and_unpack(host, dirs->cache_dir, progress); !installed) {
    tell_ffmpeg_install_failed(installed.error());
    return fail(installed.error());
  }
  progress.set_status("FFmpeg installed successfully");
  return InstallValues{};
}

}  // namespace

std::function<Result<InstallValues>(TaskProgress&)> InstallFfmpegTask::work() const {
  return [host = release_host_](TaskProgress& progress) { return install_ffmpeg(host, progress); };
}

}  // namespace orvane
