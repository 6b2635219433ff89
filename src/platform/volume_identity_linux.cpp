#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "platform/subprocess.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// udev writes a name's bytes that a link name cannot hold as "\x20".
std::string unescaped_udev_name(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned byte = 0;
    const std::string_view escape = name.substr(i, 4);
    if (escape.size() == 4 && escape.starts_with("\\x") &&
        std::from_chars(escape.data() + 2, escape.data() + 4, byte, 16).ptr == escape.data() + 4) {
      text.push_back(static_cast<char>(byte));
      i += 3;
      continue;
    }
    text.push_back(name[i]);
  }
  return text;
}

// The entry of `/dev/disk/<kind>` whose link leads to the block device `device`.
std::string udev_link_to(std::string_view kind, dev_t device) {
  std::error_code error;
  for (fs::directory_iterator link(fs::path("/dev/disk") / kind, error), end; !error && link != end;
       link.increment(error)) {
    struct stat target {};
    if (::stat(link->path().c_str(), &target) == 0 && S_ISBLK(target.st_mode) && target.st_rdev == device)
      return unescaped_udev_name(link->path().filename().native());
  }
  return {};
}

// The value of `key` in the properties udev keeps for the block device ("E:ID_SERIAL=...").
std::string udev_property(dev_t device, std::string_view key) {
  std::ifstream data(fmt::format("/run/udev/data/b{}:{}", major(device), minor(device)));
  const std::string prefix = fmt::format("E:{}=", key);
  for (std::string line; std::getline(data, line);)
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  return {};
}

// The kernel's serial of the device or of the nearest device above it (the disk of a
// partition, the reader of a card).
std::string sysfs_serial(dev_t device) {
  std::error_code error;
  fs::path place = fs::canonical(fmt::format("/sys/dev/block/{}:{}", major(device), minor(device)), error);
  for (; !error && place.has_relative_path() && place != "/sys/devices"; place = place.parent_path()) {
    std::ifstream file(place / "serial");
    std::string serial;
    if (std::getline(file, serial) && !serial.empty()) return serial;
  }
  return {};
}

// The kernel's name of the block device, "sdb1".
std::string device_name(dev_t device) {
  std::ifstream uevent(fmt::format("/sys/dev/block/{}:{}/uevent", major(device), minor(device)));
  for (std::string line; std::getline(uevent, line);)
    if (line.starts_with("DEVNAME=")) return line.substr(8);
  return {};
}

// Where udev keeps no links (a container, a system without it), blkid reads the file system's
// own fields; it needs the right to read the device, and says nothing without it.
void read_with_blkid(dev_t device, VolumeIdentity& identity) {
  const std::string name = device_name(device);
  const auto blkid = find_program("blkid");
  if (name.empty() || !blkid) return;
  auto output = run_capture(blkid->native(), {"-o", "export", "--", "/dev/" + name});
  if (!output || !output->status.success()) return;
  std::istringstream lines(output->out);
  for (std::string line; std::getline(lines, line);) {
    if (identity.uuid.empty() && line.starts_with("UUID=")) identity.uuid = line.substr(5);
    if (identity.label.empty() && line.starts_with("LABEL=")) identity.label = line.substr(6);
  }
}

}  // namespace

VolumeIdentity volume_identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  const dev_t device = info.st_dev;
  VolumeIdentity identity{udev_link_to("by-uuid", device), udev_link_to("by-label", device), {}};
  if (identity.uuid.empty()) read_with_blkid(device, identity);
  identity.serial = udev_property(device, "ID_SERIAL_SHORT");
  if (identity.serial.empty()) identity.serial = udev_property(device, "ID_SERIAL");
  if (identity.serial.empty()) identity.serial = sysfs_serial(device);
  return identity;
}

}  // namespace orvane::platform
