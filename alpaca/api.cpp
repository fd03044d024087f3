/*
 * Turns one HTTP request, already split into method, target, body and headers, into a response of
 * the Alpaca camera protocol. Api::handle passes setup paths to their pages, parses the query or
 * form into Parameters, then goes to management, to image, or to a handler found in the members
 * table, which asks the Device and gives back a Reply. A request that cannot be read raises
 * BadRequest, which handle turns into a plain-text 400, while a refusal by the device travels as
 * an error number inside a 200 answer. Answers draw their server number from one atomic counter.
 */
#include "api.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace kelvarin_alpaca {
namespace {

using nlohmann::json;

// The bound parseForm puts on a query or a form body: a 65th non-empty pair makes the whole
// request fail instead of being dropped.
constexpr std::size_t mostParameters = 64;
constexpr int32_t interfaceVersion = 4;

// A request the server cannot read: 400 with the reason as plain text.
struct BadRequest {
    // Holds no line break: handle adds one when it writes the 400.
    std::string reason;
};

Response plain(int status, std::string text) {
    Response r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::move(text);
    return r;
}

// Maps ASCII letters only and ignores the locale, so bytes of multi-byte characters pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first, which is what lets the loop index b by a's length.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Gives 0 to 15, or -1 for a character that is no hex digit; decode relies on the negative value
// to refuse bad escapes.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding in one pass: "a%2Bb+c" becomes "a+b c". On false, out holds whatever was
// decoded before the bad escape, so callers must drop it. The resulting bytes are not checked to
// be UTF-8.
bool decode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0 (2 < 3),
            // while "%4" has size 2 and is refused before text[i + 2] is read.
            if (i + 2 >= text.size()) return false;
            const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // For "%41" this is 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own step then moves past the percent sign's place.
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// The parameters of a request: the query's for GET (names in any case), the form body's for PUT
// (names exactly as the protocol writes them).
class Parameters {
public:
    Parameters(std::vector<Parameter> list, bool exactCase) : list_(std::move(list)), exactCase_(exactCase) {}

    // The value of name; nullopt when missing; BadRequest when given twice.
    std::optional<std::string> find(std::string_view name) const {
        // The search goes on after the first match so that a second one is noticed. For a GET,
        // "gain=1&GAIN=2" counts as the same name given twice; for a PUT those are two different
        // names.
        const Parameter* found = nullptr;
        for (const Parameter& p : list_) {
            const bool same = exactCase_ ? p.name == name : equalIgnoringCase(p.name, name);
            if (!same) continue;
            if (found) throw BadRequest{"parameter " + std::string(name) + " given more than once"};
            found = &p;
        }
        // Returns a copy of the value. A parameter written as "Gain=" is found with an empty
        // value, not missing, so it is the typed readers below that refuse it.
        return found ? std::optional<std::string>(found->value) : std::nullopt;
    }
    // The base of the typed readers: boolean, integer and number get their missing and duplicate
    // checks from here.
    std::string text(std::string_view name) const {
        std::optional<std::string> v = find(name);
        if (!v) throw BadRequest{"missing parameter " + std::string(name)};
        return *v;
    }
    // The value may be in any case even where the name must match exactly. The error quotes at
    // most 64 characters of it, so a huge value is not echoed back whole; integer and number do
    // the same.
    bool boolean(std::string_view name) const {
        const std::string v = text(name);
        if (equalIgnoringCase(v, "true")) return true;
        if (equalIgnoringCase(v, "false")) return false;
        throw BadRequest{"parameter " + std::string(name) + " is not True or False: " + v.substr(0, 64)};
    }
    // Reads into 64 bits and then checks the 32-bit range: 2147483648 parses but is refused by the
    // comparison, and a number too long even for 64 bits is refused through the error code.
    int32_t integer(std::string_view name) const {
        const std::string v = text(name);
        int64_t value = 0;
        const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
        // The end test demands that the whole text was used, since from_chars stops quietly at the
        // first foreign character: "12abc" would otherwise read as 12. Leading spaces and a
        // leading plus sign are refused too, as from_chars does not skip them.
        if (error != std::errc() || end != v.data() + v.size() || v.empty() || value < INT32_MIN || value > INT32_MAX)
            throw BadRequest{"parameter " + std::string(name) + " is not a 32-bit integer: " + v.substr(0, 64)};
        return static_cast<int32_t>(value);
    }
    // A decimal number with "." whatever the locale.
    double number(std::string_view name) const {
        const std::string v = text(name);
        double value = 0;
        const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
        // from_chars also accepts "inf" and "nan" as numbers, so the finite test is needed to keep
        // them away from the device. Exponents are fine: "1e3" reads as 1000.
        if (error != std::errc() || end != v.data() + v.size() || v.empty() || !std::isfinite(value))
            throw BadRequest{"parameter " + std::string(name) + " is not a number: " + v.substr(0, 64)};
        return value;
    }

private:
    std::vector<Parameter> list_;
    bool exactCase_;
};

// Reads the number the client wants echoed in its answer. This one is forgiving: missing, doubled,
// negative, too large or otherwise unreadable all give 0 and the request goes on, because a bad
// tracking number is no reason to refuse the call itself.
uint32_t clientTransaction(const Parameters& p) {
    std::optional<std::string> v;
    try {
        v = p.find("ClientTransactionID");
    } catch (const BadRequest&) {
        // The duplicate error is caught here so that it does not reach handle and become a 400.
        return 0;
    }
    if (!v) return 0;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), value);
    // value counts only when the whole text was a number, so "7x" gives 0 and not 7.
    return error == std::errc() && end == v->data() + v->size() ? value : 0;
}

// Wraps a Reply in the protocol's JSON envelope. The HTTP status stays 200 even when the reply is
// an error; clients must look at ErrorNumber.
Response jsonResponse(const Reply& reply, uint32_t client, uint32_t server) {
    json body;
    // Value is left out on an error and for replies that carry none, such as a PUT that merely
    // succeeded.
    if (!reply.value.is_null() && reply.error == 0) body["Value"] = reply.value;
    body["ClientTransactionID"] = client;
    body["ServerTransactionID"] = server;
    body["ErrorNumber"] = reply.error;
    body["ErrorMessage"] = reply.message;
    Response r;
    // Written compactly, with invalid UTF-8 replaced: names and messages may contain arbitrary
    // bytes, and the library's default handler would throw on them.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

// CCYY-MM-DDThh:mm:ss.sss in UTC, from the days since 1970 (the civil calendar's arithmetic).
std::string utcText(std::chrono::system_clock::time_point t) {
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Rounds down for times before 1970 as well, where plain division would round towards zero.
    // For ms = -1 this is -86400000 / 86400000 = -1, and inDay becomes 86399999, the last
    // millisecond of the day before.
    const int64_t days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
    const int64_t inDay = ms - days * 86400000;
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day falls at the end
    // of a year, so the month lengths follow one fixed pattern. For 1970-01-01, days is 0 and z is
    // 719468.
    const int64_t z = days + 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats; the adjustment rounds
    // down for negative z. For z = 719468 the era is 4 and dayOfEra is 719468 - 584388 = 135080.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. For day 135080: (135080 - 92 + 3 - 0) / 365
    // = 369, and dayOfYear is then 135080 - (134685 + 92 - 3) = 306.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0, using the 153 days that five months from March add up to.
    // For dayOfYear 306: 1532 / 153 = 10, so day is 306 - 306 + 1 = 1 and month is 10 - 9 = 1.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the extra 1: 369 + 4 * 400
    // + 1 = 1970.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                  static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
    return text;
}

// --- The members ------------------------------------------------------------------------------

struct Call {
    // Both are references to objects that handle owns or borrows for the length of one request, so
    // a handler must not keep the Call or anything that points to it.
    Device& device;
    const Parameters& parameters;
};

using Handler = Reply (*)(Call&);

// One row of the dispatch table. The name is the last part of the path, in lower case, and is
// matched exactly. handle looks at needsConnection for GET only; a PUT reaches its handler
// whatever the flag says. A row needs at least one of get and put, or the error text for a wrong
// method would name a method that does not exist.
struct Member {
    const char* name;
    Handler get;  // nullptr: no GET
    Handler put;  // nullptr: no PUT
    bool needsConnection;
};

Reply notConnectedReply() { return Reply::fail(notConnected, "the camera is not connected"); }

// Runs fn with the facts of a connected camera.
template <typename F>
Reply withFacts(Call& c, F fn) {
    // The facts are fetched once into a local, so the test and the use see the same state even if
    // the camera disconnects in between. The reference given to fn is good only until fn returns.
    const std::optional<Device::Facts> facts = c.device.facts();
    if (!facts) return notConnectedReply();
    return fn(*facts);
}

// Starts at 1, so a model with no binnings listed still reports unbinned reading. maxbinx and
// maxbiny both use this value, as one binning setting serves both axes.
int32_t maxBin(const kelvarin_host::Model& m) {
    const kelvarin_host::Binnings all = kelvarin_host::binnings(m);
    int32_t most = 1;
    for (int i = 0; i < all.count; ++i) most = std::max(most, all.entries[i].factor);
    return most;
}

// The R pixel's place in the mosaic at the sub-frame's corner.
std::optional<std::pair<int, int>> bayerOffset(const Device::Facts& f, const Device::Settings& s) {
    // An empty mosaic means a monochrome sensor, which has no offset to report.
    if (f.mosaic.empty()) return std::nullopt;
    // The pattern seen by the client depends on where the sub-frame starts, so the offset has to
    // be worked out from the current settings and not from the sensor's pattern alone.
    const std::string shifted = kelvarin_host::shiftedMosaic(f.mosaic, s.startX, s.startY);
    const std::size_t r = shifted.find('R');
    if (r == std::string::npos) return std::nullopt;
    // The pattern is two rows of two written one after the other, so the index splits into column
    // and row: R at index 1 gives (1, 0), at index 3 gives (1, 1).
    return std::make_pair(static_cast<int>(r % 2), static_cast<int>(r / 2));
}

// Builds the list that lets a client poll once instead of asking for each status member. Members
// the camera does not support are left out here, where their own GET would answer with an error.
json deviceState(Device& d) {
    // One snapshot supplies the status values below, so they belong to the same moment.
    const Device::Status s = d.status();
    const std::optional<Device::Facts> f = d.facts();
    json list = json::array();
    // The nested pairs make an object, {"Name": ..., "Value": ...}; the values keep their own JSON
    // types.
    auto add = [&](const char* name, json value) { list.push_back(json{{"Name", name}, {"Value", std::move(value)}}); };
    add("CameraState", static_cast<int32_t>(s.state));
    if (f && f->cooler) {
        add("CCDTemperature", s.temperature);
        add("CoolerPower", s.coolerPower);
    }
    add("ImageReady", s.imageReady);
    // A longest pulse of 0 stands for a camera without a guide port, the same test that
    // canpulseguide and ispulseguiding use.
    if (f && f->model->longestGuidePulseMs > 0) add("IsPulseGuiding", s.pulseGuiding);
    add("PercentCompleted", static_cast<int32_t>(s.percent));
    add("TimeStamp", utcText(std::chrono::system_clock::now()));
    return list;
}

// clang-format off
const Member members[]{
    // Common members.
    {"action", nullptr, [](Call&) { return Reply::fail(actionNotImplemented, "no actions"); }, true},
    {"commandblind", nullptr, [](Call&) { return Reply::fail(notImplemented, "no raw commands"); }, true},
    {"commandbool", nullptr, [](Call&) { return Reply::fail(notImplemented, "no raw commands"); }, true},
    {"commandstring", nullptr, [](Call&) { return Reply::fail(notImplemented, "no raw commands"); }, true},
    {"connect", nullptr, [](Call& c) { return c.device.connect(); }, false},
    {"disconnect", nullptr, [](Call& c) { return c.device.disconnect(); }, false},
    {"connecting", [](Call& c) { return Reply::of(c.device.connecting()); }, nullptr, false},
    {"connected", [](Call& c) { return Reply::of(c.device.connected()); },
     [](Call& c) { return c.parameters.boolean("Connected") ? c.device.connectAndWait() : c.device.disconnect(); }, false},
    {"description", [](Call& c) { return Reply::of(c.device.description()); }, nullptr, false},
    {"driverinfo", [](Call&) { return Reply::of("Kelvarin Alpaca camera server: each camera in a worker process of its own"); }, nullptr, false},
    {"driverversion", [](Call&) { return Reply::of(KELVARIN_VERSION); }, nullptr, false},
    {"interfaceversion", [](Call&) { return Reply::of(interfaceVersion); }, nullptr, false},
    {"name", [](Call& c) { return Reply::of(c.device.name()); }, nullptr, false},
    {"supportedactions", [](Call&) { return Reply::of(json::array()); }, nullptr, false},
    {"devicestate", [](Call& c) { return Reply::of(deviceState(c.device)); }, nullptr, true},

    // The camera's facts.
    {"cameraxsize", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->fullFrame().width); }); }, nullptr, true},
    {"cameraysize", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->fullFrame().height); }); }, nullptr, true},
    {"pixelsizex", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->pixelMicrons); }); }, nullptr, true},
    {"pixelsizey", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->pixelMicrons); }); }, nullptr, true},
    {"maxbinx", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(maxBin(*f.model)); }); }, nullptr, true},
    {"maxbiny", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(maxBin(*f.model)); }); }, nullptr, true},
    {"canasymmetricbin", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::of(false); }); }, nullptr, true},
    {"canabortexposure", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->abortsExposure); }); }, nullptr, true},
    {"canstopexposure", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::of(false); }); }, nullptr, true},
    {"canfastreadout", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.fastReadout); }); }, nullptr, true},
    {"canpulseguide", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->longestGuidePulseMs > 0); }); }, nullptr, true},
    {"cansetccdtemperature", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.cooler); }); }, nullptr, true},
    {"cangetcoolerpower", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.cooler); }); }, nullptr, true},
    {"hasshutter", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::of(false); }); }, nullptr, true},
    {"maxadu", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(frameBits(*f.model) == 16 ? 65535 : 255); }); }, nullptr, true},
    {"exposuremin", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->exposureStepMs() / 1000.0); }); }, nullptr, true},
    {"exposuremax", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->longestExposureMs / 1000.0); }); }, nullptr, true},
    {"exposureresolution", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.model->exposureStepMs() / 1000.0); }); }, nullptr, true},
    {"electronsperadu", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "not known for this camera"); }); }, nullptr, true},
    {"fullwellcapacity", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "not known for this camera"); }); }, nullptr, true},
    {"heatsinktemperature", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "no heat sink sensor"); }); }, nullptr, true},
    {"sensorname", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(std::string(f.model->name)); }); }, nullptr, true},
    {"sensortype", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(f.mosaic.empty() ? 0 : 2); }); }, nullptr, true},
    {"bayeroffsetx", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         // The settings are read on every request, since moving the sub-frame by one pixel can
         // change the answer.
         const auto o = bayerOffset(f, c.device.settings());
         return o ? Reply::of(o->first) : Reply::fail(notImplemented, "a monochrome sensor"); }); }, nullptr, true},
    {"bayeroffsety", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         const auto o = bayerOffset(f, c.device.settings());
         return o ? Reply::of(o->second) : Reply::fail(notImplemented, "a monochrome sensor"); }); }, nullptr, true},
    {"gainmin", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(static_cast<int32_t>(f.gainMin)); }); }, nullptr, true},
    {"gainmax", [](Call& c) { return withFacts(c, [](const Device::Facts& f) { return Reply::of(static_cast<int32_t>(f.gainMax)); }); }, nullptr, true},
    {"gains", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "gain is a range (gainmin to gainmax)"); }); }, nullptr, true},
    {"offsetmin", [](Call& c) { return withFacts(c, [](const Device::Facts& f) {
         // The optional pair holds the smallest offset first and the largest second; without it
         // the offset members answer not implemented.
         return f.offset ? Reply::of(static_cast<int32_t>(f.offset->first)) : Reply::fail(notImplemented, "no offset"); }); }, nullptr, true},
    {"offsetmax", [](Call& c) { return withFacts(c, [](const Device::Facts& f) {
         return f.offset ? Reply::of(static_cast<int32_t>(f.offset->second)) : Reply::fail(notImplemented, "no offset"); }); }, nullptr, true},
    {"offsets", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "offset is a range where there is one"); }); }, nullptr, true},
    {"readoutmodes", [](Call& c) { return withFacts(c, [](const Device::Facts& f) {
         // The order matters: readoutmode is an index into this list, and fastreadout below treats
         // 1 as "Fast" and 0 as "Normal".
         return Reply::of(f.fastReadout ? json{"Normal", "Fast"} : json{"Normal"}); }); }, nullptr, true},

    // Settings.
    {"binx", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().binning) : notConnectedReply(); },
     [](Call& c) { return c.device.setBinning(c.parameters.integer("BinX")); }, true},
    {"biny", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().binning) : notConnectedReply(); },
     [](Call& c) { return c.device.setBinning(c.parameters.integer("BinY")); }, true},
    {"numx", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().numX) : notConnectedReply(); },
     [](Call& c) { return c.device.setNumX(c.parameters.integer("NumX")); }, true},
    {"numy", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().numY) : notConnectedReply(); },
     [](Call& c) { return c.device.setNumY(c.parameters.integer("NumY")); }, true},
    {"startx", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().startX) : notConnectedReply(); },
     [](Call& c) { return c.device.setStartX(c.parameters.integer("StartX")); }, true},
    {"starty", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().startY) : notConnectedReply(); },
     [](Call& c) { return c.device.setStartY(c.parameters.integer("StartY")); }, true},
    {"gain", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().gain) : notConnectedReply(); },
     [](Call& c) { return c.device.setGain(c.parameters.integer("Gain")); }, true},
    {"offset", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         return f.offset ? Reply::of(c.device.settings().offset) : Reply::fail(notImplemented, "no offset"); }); },
     [](Call& c) { return c.device.setOffset(c.parameters.integer("Offset")); }, true},
    {"readoutmode", [](Call& c) { return c.device.connected() ? Reply::of(c.device.settings().readoutMode) : notConnectedReply(); },
     [](Call& c) { return c.device.setReadoutMode(c.parameters.integer("ReadoutMode")); }, true},
    {"fastreadout", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         // Not a setting of its own but another view of readoutMode, so a change through either
         // member shows in both.
         return f.fastReadout ? Reply::of(c.device.settings().readoutMode == 1) : Reply::fail(notImplemented, "no fast readout"); }); },
     [](Call& c) {
         // Read before the connection is looked at, so that a malformed value is a 400 even for a
         // disconnected camera.
         const bool fast = c.parameters.boolean("FastReadout");
         return withFacts(c, [&](const Device::Facts& f) {
             return f.fastReadout ? c.device.setReadoutMode(fast ? 1 : 0) : Reply::fail(notImplemented, "no fast readout"); }); }, true},
    {"cooleron", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         return f.cooler ? Reply::of(c.device.settings().coolerOn) : Reply::fail(notImplemented, "no cooler"); }); },
     [](Call& c) { return c.device.setCoolerOn(c.parameters.boolean("CoolerOn")); }, true},
    {"setccdtemperature", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         return f.cooler ? Reply::of(c.device.settings().setPoint) : Reply::fail(notImplemented, "no cooler"); }); },
     [](Call& c) { return c.device.setSetPoint(c.parameters.number("SetCCDTemperature")); }, true},
    {"subexposureduration", [](Call& c) { return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "no sub-exposures"); }); },
     [](Call& c) {
         // One popular client writes the name with a small e.
         if (!c.parameters.find("SubExposureDuration") && !c.parameters.find("SubexposureDuration"))
             throw BadRequest{"missing parameter SubExposureDuration"};
         // Only the presence of the parameter is checked; its value is not parsed, as the answer
         // is a refusal in any case.
         return withFacts(c, [](const Device::Facts&) { return Reply::fail(notImplemented, "no sub-exposures"); }); }, true},

    // Status.
    {"ccdtemperature", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         // The cooler fact decides here as well, as it does for the temperature in deviceState:
         // the two must agree on which cameras report one.
         return f.cooler ? Reply::of(c.device.status().temperature) : Reply::fail(notImplemented, "no temperature sensor"); }); }, nullptr, true},
    {"coolerpower", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         return f.cooler ? Reply::of(c.device.status().coolerPower) : Reply::fail(notImplemented, "no cooler"); }); }, nullptr, true},
    {"camerastate", [](Call& c) { return c.device.connected() ? Reply::of(static_cast<int32_t>(c.device.status().state)) : notConnectedReply(); }, nullptr, true},
    {"percentcompleted", [](Call& c) { return c.device.connected() ? Reply::of(static_cast<int32_t>(c.device.status().percent)) : notConnectedReply(); }, nullptr, true},
    {"imageready", [](Call& c) { return c.device.connected() ? Reply::of(c.device.status().imageReady) : notConnectedReply(); }, nullptr, true},
    {"ispulseguiding", [](Call& c) { return withFacts(c, [&](const Device::Facts& f) {
         return f.model->longestGuidePulseMs > 0 ? Reply::of(c.device.status().pulseGuiding) : Reply::fail(notImplemented, "no guide port"); }); }, nullptr, true},
    {"lastexposureduration", [](Call& c) {
         if (!c.device.connected()) return notConnectedReply();
         // A single snapshot, so that the exposed flag and the duration belong together; two calls
         // could straddle the start of an exposure. The start time below is read the same way.
         const Device::Status s = c.device.status();
         return s.exposed ? Reply::of(s.lastExposure) : Reply::fail(valueNotSet, "no exposure was taken yet"); }, nullptr, true},
    {"lastexposurestarttime", [](Call& c) {
         if (!c.device.connected()) return notConnectedReply();
         const Device::Status s = c.device.status();
         return s.exposed ? Reply::of(utcText(s.lastStart)) : Reply::fail(valueNotSet, "no exposure was taken yet"); }, nullptr, true},
    {"imagearrayvariant", [](Call& c) { return withFacts(c, [](const Device::Facts&) {
         return Reply::fail(notImplemented, "imagearrayvariant is for COM clients: use imagearray"); }); }, nullptr, true},

    // Operations.
    {"startexposure", nullptr, [](Call& c) {
         // Both values are read into locals first, which fixes the order of the checks: with two
         // bad parameters the error names Duration. As arguments of one call their order would be
         // unspecified.
         const double duration = c.parameters.number("Duration");
         const bool light = c.parameters.boolean("Light");
         return c.device.startExposure(duration, light); }, true},
    {"abortexposure", nullptr, [](Call& c) { return c.device.abortExposure(); }, true},
    {"stopexposure", nullptr, [](Call& c) { return c.device.stopExposure(); }, true},
    {"pulseguide", nullptr, [](Call& c) {
         // The integers are only checked to fit 32 bits; which directions and durations are valid
         // is left to pulseGuide.
         const int32_t direction = c.parameters.integer("Direction");
         const int32_t duration = c.parameters.integer("Duration");
         return c.device.pulseGuide(direction, duration); }, true},
};
// clang-format on

const Member* findMember(std::string_view name) {
    // The match is case-sensitive, so "Gain" in a path is not the member "gain" and ends as a 400.
    for (const Member& m : members)
        if (name == m.name) return &m;
    return nullptr;
}

// Looks for the type at every position of the header, so it is found within a list such as
// "application/json, application/imagebytes;q=0.9". Quality values are not weighed: naming the
// type is enough.
bool acceptsImageBytes(std::string_view accept) {
    constexpr std::string_view type = "application/imagebytes";
    // Written as a sum because accept.size() - type.size() would wrap around for a header shorter
    // than the type.
    for (std::size_t i = 0; i + type.size() <= accept.size(); ++i)
        if (equalIgnoringCase(accept.substr(i, type.size()), type)) return true;
    return false;
}

// A device number: digits only, within the list.
std::optional<std::size_t> deviceNumber(std::string_view text, std::size_t count) {
    // Nine digits at most keeps n at 999999999 or below, so the sum in the loop cannot overflow
    // even where size_t has 32 bits.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Refuses "00" and "01" so that each device has one spelling of its number; "0" itself passes.
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    return n < count ? std::optional<std::size_t>(n) : std::nullopt;
}

}  // namespace

// Splits at the ampersands and equals signs before decoding, so that an encoded one inside a value
// survives: "a=1%262" gives the value "1&2". On false, out may hold the pairs read so far.
bool parseForm(std::string_view text, std::vector<Parameter>& out) {
    out.clear();
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // Without a further ampersand the rest becomes empty and the loop ends. After a trailing
        // one, substr at the very end is allowed and gives an empty view.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Stray separators as in "a=1&&b=2" are tolerated and do not count towards the limit.
        if (pair.empty()) continue;
        if (out.size() == mostParameters) return false;
        const std::size_t eq = pair.find('=');
        Parameter p;
        // Without an equals sign eq is npos and the whole pair is the name, with an empty value.
        // Only the first sign splits, so "a=b=c" gives the value "b=c".
        if (!decode(pair.substr(0, eq), p.name)) return false;
        if (eq != std::string_view::npos && !decode(pair.substr(eq + 1), p.value)) return false;
        out.push_back(std::move(p));
    }
    return true;
}

// The list is held by reference and must outlive the Api. Its entries are dereferenced without a
// test, so none may be null, and a device's position is its number in the URLs.
Api::Api(std::vector<std::unique_ptr<Device>>& devices, ServerFacts facts) : devices_(devices), facts_(std::move(facts)) {}

// The order of the checks decides which error a client sees: path and device number, then the
// member, then its method, then for a GET the connection, and only after that the parameters its
// handler reads. BadRequest thrown by management, image or a handler is caught here, so they must
// be called inside the try block.
Response Api::handle(const Request& request) {
    const std::size_t question = request.target.find('?');
    // Both views point into request.target and are good only while the request lives. With no
    // question mark the path is the whole target.
    const std::string_view path = std::string_view(request.target).substr(0, question);
    const std::string_view query =
        question == std::string::npos ? std::string_view() : std::string_view(request.target).substr(question + 1);

    // Comes before the method test, so the pages see requests of any method and decide for
    // themselves.
    if (path.substr(0, 6) == "/setup") {
        // A Response owns its stream through a unique_ptr and cannot be copied, hence the move out
        // of the optional.
        if (std::optional<Response> page = setupPage(*this, request, path)) return std::move(*page);
        return plain(404, "no such page\n");
    }
    if (request.method != "GET" && request.method != "PUT")
        return plain(405, "the API takes GET and PUT\n");
    try {
        std::vector<Parameter> list;
        if (request.method == "GET") {
            if (!parseForm(query, list)) throw BadRequest{"the query is not well-formed"};
        } else {
            // PUT parameters come in the form body only.
            const std::string type = request.contentType.substr(0, request.contentType.find(';'));
            // The type is compared without what follows the semicolon, such as a charset. An empty
            // body or an absent type is let through, for clients that send a PUT without
            // parameters or without the header.
            if (!request.body.empty() && !type.empty() && !equalIgnoringCase(type, "application/x-www-form-urlencoded"))
                throw BadRequest{"PUT parameters come as application/x-www-form-urlencoded"};
            if (!parseForm(request.body, list)) throw BadRequest{"the form body is not well-formed"};
        }
        const Parameters parameters(std::move(list), request.method == "PUT");
        // Read before dispatch so that errors from the device can echo it too. Plain-text 400
        // answers do not carry it.
        const uint32_t client = clientTransaction(parameters);

        if (path.substr(0, 12) == "/management/") return management(request, path, client);

        constexpr std::string_view prefix = "/api/v1/camera/";
        if (path.substr(0, prefix.size()) != prefix) throw BadRequest{"no such path: use /api/v1/camera/{n}/{member}"};
        const std::string_view rest = path.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        // A path such as /api/v1/camera/0 has no slash after the number and stops here. Anything
        // after that slash is taken as the member name, further slashes included, so "gain/" is
        // not found.
        if (slash == std::string_view::npos) throw BadRequest{"no member in the path"};
        const std::optional<std::size_t> n = deviceNumber(rest.substr(0, slash), devices_.size());
        if (!n) throw BadRequest{"no camera device " + std::string(rest.substr(0, std::min<std::size_t>(slash, 16)))};
        const std::string_view name = rest.substr(slash + 1);
        Device& d = *devices_[*n];
        // Not in the table because its answer may be a stream or binary, which a Reply cannot
        // express.
        if (name == "imagearray") {
            if (request.method != "GET") throw BadRequest{"imagearray takes GET only"};
            return image(request, d, client);
        }
        const Member* member = findMember(name);
        if (!member) throw BadRequest{"no member " + std::string(name.substr(0, 64))};
        const Handler handler = request.method == "GET" ? member->get : member->put;
        if (!handler) throw BadRequest{std::string(member->name) + " takes " + (member->get ? "GET" : "PUT") + " only"};
        // This is an early answer, not a guarantee: the camera may disconnect right after it, so
        // handlers such as gain's ask again.
        if (member->needsConnection && request.method == "GET" && !d.connected())
            return jsonResponse(notConnectedReply(), client, nextTransaction());
        // A PUT's parameters are read first (a malformed one is a 400 whatever the connection); the
        // device refuses when it is not connected.
        Call call{d, parameters};
        // The handler runs before a transaction number is drawn, so one that throws BadRequest
        // uses none up.
        Reply reply = handler(call);
        return jsonResponse(reply, client, nextTransaction());
    } catch (const BadRequest& bad) {
        return plain(400, bad.reason + "\n");
    }
}

Response Api::management(const Request& request, std::string_view path, uint32_t client) {
    if (request.method != "GET") throw BadRequest{"the management API takes GET only"};
    json value;
    if (path == "/management/apiversions") {
        value = json::array({1});
    } else if (path == "/management/v1/description") {
        value = json{{"ServerName", facts_.serverName},
                     {"Manufacturer", facts_.manufacturer},
                     {"ManufacturerVersion", facts_.version},
                     {"Location", facts_.location}};
    } else if (path == "/management/v1/configureddevices") {
        value = json::array();
        // The DeviceNumber reported is the index that handle later looks up in the path, so the
        // list must keep its order while clients use it.
        for (std::size_t i = 0; i < devices_.size(); ++i)
            value.push_back(json{{"DeviceName", devices_[i]->name()},
                                 {"DeviceType", "Camera"},
                                 {"DeviceNumber", i},
                                 {"UniqueID", devices_[i]->identity().uniqueId()}});
    } else {
        throw BadRequest{"no such management path"};
    }
    return jsonResponse(Reply::of(std::move(value)), client, nextTransaction());
}

// The latest frame, or why there is none, in the form the client accepts.
Response Api::image(const Request& request, Device& d, uint32_t client) {
    // Settled first because a refusal must come in the same form as the image the client asked
    // for.
    const bool binary = acceptsImageBytes(request.accept);
    const uint32_t server = nextTransaction();
    // Sharing ownership keeps this frame alive until the stream has been sent, even if the device
    // lets go of it in the meantime.
    std::shared_ptr<const Image> frame = d.image();
    Reply refusal;
    // The connection is tested before the frame, so a frame left from an earlier connection is not
    // handed out.
    if (!d.connected()) {
        refusal = notConnectedReply();
    } else if (!frame) {
        // The reasons go from the most specific to the least: a recorded failure wins over an
        // exposure still under way, and only an idle camera without a failure is said to have
        // taken no image.
        const Device::Status s = d.status();
        if (!s.failure.empty())
            refusal = Reply::fail(cameraFault, "no image: " + s.failure);
        else if (s.state != CameraState::idle)
            refusal = Reply::fail(invalidOperation, "the exposure has not delivered its image yet");
        else
            refusal = Reply::fail(valueNotSet, "no image was taken yet");
    }
    Response r;
    // Still status 200 in both forms: the binary answer carries the error number in its own
    // header, as the JSON one does in ErrorNumber.
    if (refusal.error) {
        if (!binary) return jsonResponse(refusal, client, server);
        r.contentType = "application/imagebytes";
        r.body = imageBytesError(refusal.error, refusal.message, client, server);
        return r;
    }
    if (binary) {
        r.contentType = "application/imagebytes";
        r.stream = imageBytesStream(std::move(frame), client, server);
    } else {
        // The content type stays at the Response default, application/json. The body is left
        // empty, as the stream takes its place.
        r.stream = imageJsonStream(std::move(frame), client, server);
    }
    return r;
}

}  // namespace kelvarin_alpaca
