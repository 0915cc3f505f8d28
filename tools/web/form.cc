#include "form.h"

namespace web {

std::optional<unsigned long> form_number(std::string_view text, unsigned long lo,
                                         unsigned long hi) {
    if (text.empty()) return std::nullopt;
    unsigned long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        // Beyond hi already: no wrap-around can bring it back in range.
        if (d > hi || n > (hi - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    if (n < lo) return std::nullopt;
    return n;
}

bool has_nul(const httplib::Request &req) {
    auto nul = [](const std::string &s) { return s.find('\0') != std::string::npos; };
    for (const auto &[name, value] : req.params)
        if (nul(name) || nul(value)) return true;
    // A multipart part without a file name is a value; an uploaded file's
    // content is the handler's to judge (a backup upload holding binary
    // data is refused there as no backup, in the tool's words).
    for (const auto &[name, file] : req.files)
        if (nul(name) || nul(file.filename) || (file.filename.empty() && nul(file.content)))
            return true;
    return false;
}

}  // namespace web
