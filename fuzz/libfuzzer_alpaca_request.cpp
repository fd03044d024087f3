// libFuzzer over the Alpaca server's request parsing and dispatch: the input is split into a
// method, a target, a content type, an Accept header and a body (separated by NUL bytes) and
// handed to the API over one device that is never connected; streamed bodies are drained.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api.h"

namespace {

kelvarin_alpaca::Api& api() {
    static std::vector<std::unique_ptr<kelvarin_alpaca::Device>> devices = [] {
        std::vector<std::unique_ptr<kelvarin_alpaca::Device>> list;
        kelvarin_alpaca::DeviceIdentity identity{0, 385, kelvarin_host::findModel(385), 0};
        // No worker program: a connect fails to start one and the device stays disconnected.
        list.push_back(std::make_unique<kelvarin_alpaca::Device>(identity, kelvarin_alpaca::Device::Options{"/nonexistent", 1}));
        return list;
    }();
    static kelvarin_alpaca::Api instance(devices, kelvarin_alpaca::ServerFacts{});
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fields[5];
    std::size_t field = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && field < 4) {
            ++field;
            continue;
        }
        fields[field] += static_cast<char>(data[i]);
    }
    kelvarin_alpaca::Request request{fields[0], fields[1], fields[4], fields[2], fields[3]};
    kelvarin_alpaca::Response response = api().handle(request);
    if (response.stream) {
        std::string_view piece;
        while (response.stream->next(piece)) {
        }
    }
    return 0;
}
