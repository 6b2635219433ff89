#include "tools/original_location.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

constexpr std::string_view kConfigName = "original_location.ExifTool_config";

// ExifTool's own Perl form of a user-defined XMP namespace "custom" holding one text tag.
constexpr std::string_view kConfig = R"(%Image::ExifTool::UserDefined = (
    'Image::ExifTool::XMP::Main' => {
        custom => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::custom' } },
    },
);
%Image::ExifTool::UserDefined::custom = (
    GROUPS => { 0 => 'XMP', 1 => 'XMP-custom', 2 => 'Other' },
    NAMESPACE => { 'custom' => 'http://ns.tarnwick.com/orvane/custom/1.0/' },
    WRITABLE => 'string',
    OriginalFilePath => { },
);
1;
)";

// ExifTool's summary line when it wrote the one file asked for.
constexpr std::string_view kOneFileWritten = "1 image files created";

}  // namespace

Result<OriginalLocationTagger> OriginalLocationTagger::start(const std::filesystem::path& folder) {
  if (auto made = create_folders(folder); !made) return fail(made.error());
  const std::filesystem::path config = folder / kConfigName;
  if (auto written = write_file_atomically(config, kConfig); !written) return fail(written.error());
  auto exiftool = ExifTool::start(config);
  if (!exiftool) return fail(exiftool.error());
  return OriginalLocationTagger(std::move(*exiftool));
}

Result<MediaCheck> OriginalLocationTagger::tag(const std::filesystem::path& copy, const std::filesystem::path& original,
                                               const std::function<Status(const std::string&)>& will_hold) {
  auto source = exiftool_file_argument(copy);
  if (!source) return fail(source.error());
  MediaCheck media;
  auto rewritten = rewrite_whole(copy, [&](const std::filesystem::path& tagged) -> Status {
    // ExifTool reads "%" in an output name as the start of a format code ("%d": the source's
    // folder) and has no way to escape it: such a name would put the tagged copy elsewhere.
    if (tagged.native().find('%') != std::string::npos)
      return fail("ExifTool cannot write to a path holding \"%\": " + lossy_utf8(tagged.native()));
    auto output = exiftool_file_argument(tagged);
    if (!output) return fail(output.error());
    // Warnings about a camera's odd metadata do not stop ExifTool writing: what it says it wrote
    // decides.
    auto said = exiftool_.standard_output(
        {"-XMP-custom:OriginalFilePath=" + lossy_utf8(original.native()), "-o", *output, *source});
    if (!said) return fail(said.error());
    if (said->find(kOneFileWritten) == std::string::npos || !name_taken(tagged))
      return fail("ExifTool wrote no tagged copy of " + lossy_utf8(copy.native()));
    auto compared = compare_media_data(copy, tagged);
    if (!compared) return fail(compared.error());
    media = std::move(*compared);
    if (media.result == MediaComparison::Differs) return fail(media.reason);
    return {};
  }, will_hold);
  // A tagged copy whose media differ was dropped, and the copy kept as it was; but whatever made
  // the tag change the media may lie in the original too.
  if (!rewritten && media.result != MediaComparison::Differs) return fail(rewritten.error());
  if (media.result == MediaComparison::Differs) media.reason = "the tagged copy was dropped: " + media.reason;
  return media;
}

}  // namespace orvane
