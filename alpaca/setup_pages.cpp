// The setup pages: the server's list of devices, and per device its facts, its settings (through
// the API's own members, from the page's script) and a preview of the latest frame, stretched
// between its 1st and 99.5th percentile (hot pixels and the darkest corner do not flatten the
// sky), as an 8-bit grey BMP that the page reloads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "api.h"

namespace kelvarin_alpaca {
namespace {

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

Response html(std::string body) {
    Response r;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kelvarin Alpaca</title>"
             "<style>body{font-family:sans-serif;margin:2em}td{padding:2px 12px}img{border:1px solid #888;"
             "image-rendering:pixelated;max-width:640px}</style></head><body>" +
             body + "</body></html>";
    return r;
}

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// The sample at fraction of the way through the sorted samples (rank fraction × (n − 1), rounded
// down).
uint32_t percentile(std::vector<uint32_t>& samples, double fraction) {
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
    return samples[rank];
}

// At most 640 columns: every step-th sample of every step-th row.
Response previewBmp(const Image* image) {
    int32_t step = 1, width = 1, height = 1;
    uint32_t low = 0, high = 1;
    if (image) {
        step = std::max(1, (std::max(image->width, image->height) + 639) / 640);
        width = image->width / step;
        height = image->height / step;
        std::vector<uint32_t> samples;
        samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) samples.push_back(image->sample(x * step, y * step));
        low = percentile(samples, 0.01);
        high = percentile(samples, 0.995);
        if (high <= low) high = low + 1;
    }
    const uint32_t rowBytes = (static_cast<uint32_t>(width) + 3) / 4 * 4;
    const uint32_t dataStart = 14 + 40 + 256 * 4;
    std::string bmp;
    bmp += "BM";
    put32(bmp, dataStart + rowBytes * static_cast<uint32_t>(height));
    put32(bmp, 0);
    put32(bmp, dataStart);
    put32(bmp, 40);
    put32(bmp, static_cast<uint32_t>(width));
    put32(bmp, static_cast<uint32_t>(height));  // bottom row first
    put16(bmp, 1);
    put16(bmp, 8);
    for (int i = 0; i < 6; ++i) put32(bmp, i == 4 ? 256 : 0);
    for (uint32_t i = 0; i < 256; ++i) put32(bmp, i * 0x010101);
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = image ? std::clamp(image->sample(x * step, y * step), low, high) : low;
            bmp += static_cast<char>((v - low) * 255 / (high - low));
        }
        bmp.append(rowBytes - static_cast<uint32_t>(width), '\0');
    }
    Response r;
    r.contentType = "image/bmp";
    r.body = std::move(bmp);
    return r;
}

constexpr const char* deviceScript = R"(
<script>
const base = '/api/v1/camera/' + DEVICE + '/';
async function get(member) {
  const r = await fetch(base + member);
  const j = await r.json();
  return j.ErrorNumber === 0 ? j.Value : null;
}
async function put(member, key, value) {
  const body = new URLSearchParams();
  body.set(key, value);
  const r = await fetch(base + member, {method: 'PUT', body});
  const j = await r.json();
  document.getElementById('message').textContent = j.ErrorNumber ? j.ErrorMessage : 'set';
  refresh();
}
const fields = [['gain', 'Gain'], ['offset', 'Offset'], ['binx', 'BinX'], ['readoutmode', 'ReadoutMode'],
                ['setccdtemperature', 'SetCCDTemperature']];
async function refresh() {
  for (const [member] of fields) {
    const v = await get(member);
    const cell = document.getElementById('now-' + member);
    if (cell) cell.textContent = v === null ? 'not available' : v;
  }
  const state = await get('camerastate');
  document.getElementById('state').textContent =
    state === null ? 'not connected' : ['idle', 'waiting', 'exposing', 'reading', 'download', 'error'][state];
}
let lastFrame = '';
async function preview() {
  const started = await get('lastexposurestarttime');
  const ready = await get('imageready');
  if (ready && started !== lastFrame) {
    lastFrame = started;
    document.getElementById('preview').src = '/setup/v1/camera/' + DEVICE + '/preview.bmp?t=' + encodeURIComponent(started);
    document.getElementById('frame').textContent = 'frame started ' + started;
  }
}
refresh();
preview();
setInterval(preview, 500);
setInterval(refresh, 2000);
</script>)";

}  // namespace

std::optional<Response> setupPage(Api& api, const Request& request, std::string_view path) {
    if (request.method != "GET") return std::nullopt;
    auto& devices = api.devices();
    if (path == "/setup" || path == "/setup/") {
        std::string body = "<h1>" + escaped(api.facts().serverName) + "</h1><p>Version " + escaped(api.facts().version) +
                           "</p><table><tr><th>Device</th><th>Camera</th><th>UniqueID</th></tr>";
        for (std::size_t i = 0; i < devices.size(); ++i)
            body += "<tr><td>" + std::to_string(i) + "</td><td><a href=\"/setup/v1/camera/" + std::to_string(i) +
                    "/setup\">" + escaped(devices[i]->name()) + "</a></td><td>" +
                    escaped(devices[i]->identity().uniqueId()) + "</td></tr>";
        return html(body + "</table>");
    }
    constexpr std::string_view prefix = "/setup/v1/camera/";
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view rest = path.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > 4) return std::nullopt;
    std::size_t n = 0;
    for (const char c : rest.substr(0, slash)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n >= devices.size()) return std::nullopt;
    Device& d = *devices[n];
    const std::string_view page = rest.substr(slash + 1);
    if (page == "preview.bmp") {
        const std::shared_ptr<const Image> image = d.image();
        return previewBmp(image.get());
    }
    if (page != "setup") return std::nullopt;

    std::string body = "<h1 id=\"name\">" + escaped(d.name()) + "</h1><p>" + escaped(d.description()) +
                       "</p><p>Device " + std::to_string(n) + ", UniqueID " + escaped(d.identity().uniqueId()) +
                       ", <span id=\"state\"></span></p>";
    if (const kelvarin_host::Model* m = d.identity().model) {
        const kelvarin_host::Mode& full = m->fullFrame();
        body += "<h2>Camera</h2><table><tr><td>Sensor</td><td>" + std::to_string(full.width) + " x " +
                std::to_string(full.height) + " pixels of " + nlohmann::json(m->pixelMicrons).dump() +
                " &micro;m</td></tr><tr><td>Binning</td><td>";
        const kelvarin_host::Binnings all = kelvarin_host::binnings(*m);
        for (int i = 0; i < all.count; ++i)
            body += (i ? ", " : "") + std::to_string(all.entries[i].factor) +
                    (all.entries[i].software ? " (software)" : all.entries[i].factor > 1 ? " (on the chip)" : "");
        body += "</td></tr><tr><td>Longest exposure</td><td>" + nlohmann::json(m->longestExposureMs / 1000.0).dump() +
                " s</td></tr><tr><td>Cooled</td><td>" + (m->cooled ? "yes" : "no") + "</td></tr><tr><td>Guide port</td><td>" +
                (m->longestGuidePulseMs > 0 ? "yes" : "no") + "</td></tr></table>";
    }
    body += "<h2>Settings</h2><table>";
    for (const char* field : {"gain:Gain", "offset:Offset", "binx:BinX", "readoutmode:ReadoutMode",
                              "setccdtemperature:SetCCDTemperature"}) {
        const std::string f(field);
        const std::string member = f.substr(0, f.find(':')), key = f.substr(f.find(':') + 1);
        body += "<tr><td>" + key + "</td><td id=\"now-" + member + "\"></td><td><input id=\"in-" + member +
                "\" size=\"8\"><button onclick=\"put('" + member + "','" + key + "',document.getElementById('in-" +
                member + "').value)\">Set</button></td></tr>";
    }
    body += "</table><p id=\"message\"></p><h2>Latest frame</h2><p id=\"frame\">no frame yet</p>"
            "<img id=\"preview\" alt=\"latest frame\" src=\"/setup/v1/camera/" +
            std::to_string(n) + "/preview.bmp\">";
    body += "<script>const DEVICE = " + std::to_string(n) + ";</script>" + deviceScript;
    return html(body);
}

}  // namespace kelvarin_alpaca
