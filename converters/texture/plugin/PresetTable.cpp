#include "plugin/PresetTable.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "plugin/KeyValueSink.h"
#include "sources/SourceImage.h"
#include "base/AsciiCase.h"
#include "base/TextTrim.h"
#include "common/PresetChoice.h"

namespace {

// The same words the settings store accepts as flags, plus plain numbers.
bool ParseFlag(std::string_view text, bool& value) {
  static constexpr std::string_view kTrue[] = {"true", "yes", "enable", "y", "t"};
  static constexpr std::string_view kFalse[] = {"false", "no", "disable", "n", "f"};
  for (std::string_view word : kTrue) {
    if (EqualNoCase(text, word)) {
      value = true;
      return true;
    }
  }
  for (std::string_view word : kFalse) {
    if (EqualNoCase(text, word)) {
      value = false;
      return true;
    }
  }
  int number = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = number != 0;
  return true;
}

bool ParseThreshold(std::string_view text, float& value) {
  float number = 0.0f;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (!(number >= 0.0f && number < 1.0f)) return false;
  value = number;
  return true;
}

// A rate-distortion lambda: 0 (off) or a positive number, at most 1000.
bool ParseLambda(std::string_view text, float& value) {
  float number = 0.0f;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (!(number >= 0.0f && number <= 1000.0f)) return false;
  value = number;
  return true;
}

bool ParseCount(std::string_view text, unsigned& value) {
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The preset file keeps everything after "=" as the value: a "; ..." or "// ..." after a blank
// is a comment the user meant to stand apart.
size_t TrailingCommentStart(const std::string& value) {
  for (size_t i = 1; i < value.size(); ++i) {
    const bool blankBefore = value[i - 1] == ' ' || value[i - 1] == '\t';
    if (blankBefore && (value[i] == ';' || value.compare(i, 2, "//") == 0)) return i;
  }
  return std::string::npos;
}

bool HoldsTrailingComment(const std::string& value) {
  return TrailingCommentStart(value) != std::string::npos;
}

// `noun` says where the key stands: "key" (a preset's) or "option" (the run's).
std::string BadValue(const char* noun, const char* key, const std::string& value, const char* expected) {
  std::string text =
      std::string(noun) + " '" + key + "' has the value '" + value + "' (expected " + expected + ")";
  if (HoldsTrailingComment(value)) text += "; a comment must stand on its own line";
  return text;
}

}  // namespace

void PresetTable::Load(ICfgFile* file) {
  LoadPresetEntries(file, entries, [file](const char* name) {
    KeyValueSink keys;
    file->CopySectionKeysToConfig(0, name, &keys);
    return ParseSection(name, keys);
  });
}

PresetTable::Entry PresetTable::ParseSection(const char* name, const KeyValueSink& keys) {
  Entry entry;
  TexturePreset& preset = entry.preset;
  preset.name = name;
  if (const std::string* value = keys.Find("suffixes")) {
    // A comment after the list would become part of its last suffix, which then never matches:
    // the suffixes before it still pick the preset, and its files get the error that says why.
    preset.suffixes = SplitCommaList(value->substr(0, TrailingCommentStart(*value)));
    if (HoldsTrailingComment(*value)) {
      entry.error = BadValue("key", "suffixes", *value, "a comma list of base-name endings");
      return entry;
    }
  }
  entry.error = ApplyKeys("key", keys, preset);
  return entry;
}

std::string PresetTable::ApplyKeys(const char* noun, const KeyValueSink& keys, TexturePreset& preset) {
  if (const std::string* value = keys.Find("format")) {
    std::optional<TextureFormat> format = ParseTextureFormat(TrimBlanks(*value));
    if (!format) return BadValue(noun, "format", *value, "RGBA8, BC1, BC1A, BC3, BC4, BC5, BC6H, BC7, RGBA16F or auto");
    preset.format = *format;
  }
  struct FlagKey {
    const char* key;
    bool* target;
  };
  for (FlagKey flag : {FlagKey{"mipmaps", &preset.mipmaps}, FlagKey{"srgb", &preset.srgb},
                       FlagKey{"normalmap", &preset.normalMap}, FlagKey{"dx10", &preset.dx10},
                       FlagKey{"premultiply", &preset.premultiply},
                       FlagKey{"array", &preset.array}, FlagKey{"wrap", &preset.wrap}}) {
    const std::string* value = keys.Find(flag.key);
    if (value != nullptr && !ParseFlag(TrimBlanks(*value), *flag.target)) return BadValue(noun, flag.key, *value, "0 or 1");
  }
  if (const std::string* value = keys.Find("cube")) {
    // Six faces (1), or one equirectangular panorama resampled into them.
    const bool equirect = EqualNoCase(TrimBlanks(*value), "equirect");
    if (!equirect && !ParseFlag(TrimBlanks(*value), preset.cube)) return BadValue(noun, "cube", *value, "0, 1 or equirect");
    if (equirect) preset.cube = false;
    preset.equirect = equirect;
  }
  if (const std::string* value = keys.Find("cubesize")) {
    unsigned size = 0;
    if (!ParseCount(TrimBlanks(*value), size) || size > kMaxSourceSide) {
      return BadValue(noun, "cubesize", *value, "the side of a face in texels, up to 16384, or 0 for a quarter of the panorama's width");
    }
    preset.cubeSize = size;
  }
  if (const std::string* value = keys.Find("quality")) {
    std::optional<EncodeQuality> quality = ParseEncodeQuality(TrimBlanks(*value));
    if (!quality) return BadValue(noun, "quality", *value, "thorough or fast");
    preset.quality = *quality;
  }
  if (const std::string* value = keys.Find("alphatest")) {
    if (!ParseThreshold(TrimBlanks(*value), preset.alphaTest)) {
      return BadValue(noun, "alphatest", *value, "0 for off, or a threshold below 1 such as 0.5");
    }
  }
  if (const std::string* value = keys.Find("rdo")) {
    if (!ParseLambda(TrimBlanks(*value), preset.rdo)) {
      return BadValue(noun, "rdo", *value, "0 for off, or a lambda such as 1 (larger: smaller compressed files, lower quality)");
    }
  }
  if (const std::string* value = keys.Find("mipfilter")) {
    static constexpr std::pair<std::string_view, MipFilter> kFilters[] = {
        {"box", MipFilter::Box}, {"kaiser", MipFilter::Kaiser}, {"lanczos", MipFilter::Lanczos}, {"mitchell", MipFilter::Mitchell}};
    std::string_view name = TrimBlanks(*value);
    auto found = std::find_if(std::begin(kFilters), std::end(kFilters), [&](const auto& entry) { return EqualNoCase(entry.first, name); });
    if (found == std::end(kFilters)) return BadValue(noun, "mipfilter", *value, "box, kaiser, lanczos or mitchell");
    preset.mipFilter = found->second;
  }
  if (const std::string* value = keys.Find("container")) {
    std::string_view name = TrimBlanks(*value);
    if (EqualNoCase(name, "dds")) preset.container = TextureContainer::Dds;
    else if (EqualNoCase(name, "ktx2")) preset.container = TextureContainer::Ktx2;
    else return BadValue(noun, "container", *value, "dds or ktx2");
  }
  if (const std::string* value = keys.Find("signed")) {
    std::string_view text = TrimBlanks(*value);
    bool flag = false;
    if (EqualNoCase(text, "auto")) preset.bc6hSign = Bc6hSign::Auto;
    else if (ParseFlag(text, flag)) preset.bc6hSign = flag ? Bc6hSign::Signed : Bc6hSign::Unsigned;
    else return BadValue(noun, "signed", *value, "0, 1 or auto");
  }
  if (const std::string* value = keys.Find("reduce")) {
    if (!ParseCount(TrimBlanks(*value), preset.reduce)) return BadValue(noun, "reduce", *value, "a count of halvings, 0 or more");
  }
  return {};
}

bool PresetTable::ApplyOptions(const KeyValueSink& options, TexturePreset& preset, std::string& error) {
  error = ApplyKeys("option", options, preset);
  return error.empty();
}

bool PresetTable::Choose(std::string_view forcedName, std::string_view baseName,
                         TexturePreset& preset, std::string& error) const {
  const Entry* entry = nullptr;
  if (!ChoosePresetEntry(entries, forcedName, baseName, entry, error)) return false;
  preset = entry != nullptr ? entry->preset : TexturePreset();
  return true;
}
