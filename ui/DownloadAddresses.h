#pragma once

// The download pages of the free outside plug-ins the rack recommends when a
// patch asks for one that is not installed. Project settings: change them here
// when a maker moves a page. Only http and https addresses are ever opened.
namespace DownloadAddresses
{
constexpr const char* kSurgeXT = "https://surge-synthesizer.github.io/";
constexpr const char* kPodolski = "https://u-he.com/products/podolski/";
constexpr const char* kVIZI = "https://vizi-audio.github.io/";
} // namespace DownloadAddresses
