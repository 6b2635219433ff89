#include <sys/mount.h>
#include <sys/param.h>

#include <CoreFoundation/CoreFoundation.h>
#include <DiskArbitration/DiskArbitration.h>

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace orvane::platform {
namespace {

// Releases a Core Foundation object when it goes.
template <typename T>
struct Owned {
  T ref = nullptr;
  ~Owned() {
    if (ref) CFRelease(ref);
  }
};

std::string utf8(CFStringRef text) {
  if (!text) return {};
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(text, bytes.data(), size, kCFStringEncodingUTF8)) return {};
  bytes.resize(std::char_traits<char>::length(bytes.c_str()));
  return bytes;
}

}  // namespace

// Disk Arbitration describes the volume a path is mounted from; it gives no device serial.
VolumeIdentity volume_identity(const std::filesystem::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return {};
  std::string_view device = info.f_mntfromname;
  if (device.starts_with("/dev/")) device.remove_prefix(5);
  const Owned<DASessionRef> session{DASessionCreate(kCFAllocatorDefault)};
  if (!session.ref) return {};
  const std::string name(device);
  const Owned<DADiskRef> disk{DADiskCreateFromBSDName(kCFAllocatorDefault, session.ref, name.c_str())};
  if (!disk.ref) return {};
  const Owned<CFDictionaryRef> description{DADiskCopyDescription(disk.ref)};
  if (!description.ref) return {};
  VolumeIdentity identity;
  if (const auto uuid = static_cast<CFUUIDRef>(CFDictionaryGetValue(description.ref, kDADiskDescriptionVolumeUUIDKey))) {
    const Owned<CFStringRef> text{CFUUIDCreateString(kCFAllocatorDefault, uuid)};
    identity.uuid = utf8(text.ref);
  }
  identity.label =
      utf8(static_cast<CFStringRef>(CFDictionaryGetValue(description.ref, kDADiskDescriptionVolumeNameKey)));
  return identity;
}

}  // namespace orvane::platform
