// The pixel formats the texture converter writes, and their names in presets and statistics.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

/// BC1A is BC1 with one-bit alpha (texels below half alpha transparent), for cut-outs;
/// BC6HSigned is signed BC6H (BC6H_SF16), which presets choose with the key `signed`.
enum class TextureFormat { Auto, RGBA8, BC1, BC3, BC4, BC5, BC6H, BC7, RGBA16F, BC1A, BC6HSigned };

/// How hard the block encoders search: `Fast` for iteration, `Thorough` for release builds.
enum class EncodeQuality { Fast, Thorough };

/// The format named `name` (any case: RGBA8, BC1, BC1A, BC3, BC4, BC5, BC6H, BC7, RGBA16F, auto),
/// none when unknown (signed BC6H is not a value of `format`, but BC6H with `signed`).
std::optional<TextureFormat> ParseTextureFormat(std::string_view name);

/// The quality named `name` (any case: fast, thorough), none when unknown.
std::optional<EncodeQuality> ParseEncodeQuality(std::string_view name);

/// The name presets and statistics use for `format`.
const char* TextureFormatName(TextureFormat format);

/// True for the block-compressed formats (4x4 blocks).
bool IsBlockCompressed(TextureFormat format);

/// True for the formats that store floating-point (high dynamic range) data.
bool IsFloatFormat(TextureFormat format);

/// Bytes of one 4x4 block (compressed formats) or of one pixel (RGBA8, RGBA16F).
unsigned BytesPerBlockOrPixel(TextureFormat format);

/// Bytes of one level of `width` by `height` pixels.
size_t LevelByteSize(TextureFormat format, unsigned width, unsigned height);
