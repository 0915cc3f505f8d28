/*
 * Answers a search by splitting the query into lower-case words and testing them as plain
 * substrings against a text built for each setting. search_page hands the modules one after
 * another to a Search, which lives for one request and gathers the hits and their count. Values
 * are fetched anew for each search. Secrets can be found by their names, while their values stay
 * out of both the matched text and the hit.
 */
#include "search.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "core/error.h"
#include "core/modfile.h"
#include "core/plain_form.h"
#include "core/value.h"
#include "core/view.h"
#include "words.h"

namespace web {

namespace {

using kainjow::mustache::list;

constexpr size_t kMaxQuery = 100;  // characters of the query looked at
constexpr size_t kMaxWords = 8;
constexpr size_t kMaxHits = 100;
constexpr size_t kValueShown = 60;  // characters of a value in a hit

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> query_words(const std::string &q) {
    std::istringstream in(lower(q.substr(0, kMaxQuery)));
    std::vector<std::string> out;
    // Words after the eighth are dropped without a message, so they do not narrow the result.
    for (std::string w; in >> w && out.size() < kMaxWords;) out.push_back(w);
    return out;
}

// The words may match in any order and in different parts of the text. An empty list matches
// everything, so search_page must not search with one.
bool all_in(const std::vector<std::string> &words, const std::string &text) {
    for (const std::string &w : words)
        if (text.find(w) == std::string::npos) return false;
    return true;
}

std::string short_value(const std::string &v) {
    std::string s = tool::one_line(v);
    return s.size() > kValueShown ? s.substr(0, kValueShown) + "…" : s;
}

struct Search {
    std::vector<std::string> words;
    list hits;
    size_t found = 0;

    void add(Data hit) {
        // found goes on counting past the limit: 250 matches leave 100 hits and a found of 250,
        // which search_page uses for its count and its "more" note.
        if (++found <= kMaxHits) hits.push_back(std::move(hit));
    }

    void module(const tool::Module &m) {
        // The values as the module page shows them, without its checks.
        std::vector<tool::Shown> shown;
        std::vector<std::string> current;
        try {
            if (!m.has_table()) {
                shown = tool::raw_values(m, false);
            } else {
                tool::ModuleText file(m);
                for (const tool::Key &k : m.keys) {
                    std::string v;
                    file.value(k.name, v);
                    // Pushed for every key, even when v stayed empty, because the loop below pairs
                    // current[i] with m.keys[i].
                    current.push_back(v);
                }
            }
        } catch (const tool::Failure &) {
            return;  // an unreadable file: its module page says why
        }
        std::string title = module_title(m);
        // Title and name are part of each setting's text, so a query that names just the module
        // lists all its settings.
        std::string where = lower(title + " " + m.name);
        if (!m.has_table()) {
            for (const tool::Shown &s : shown) {
                bool secret = s.masked || tool::secret_by_name(s.key);
                std::string text =
                    where + " " + lower(s.key) + (secret ? "" : " " + lower(s.value));
                if (!all_in(words, text)) continue;
                Data h;
                h.set("href", "/module/" + m.name);
                h.set("label", s.key);
                h.set("where", title);
                if (!secret) h.set("value", short_value(s.value));
                add(std::move(h));
            }
            return;
        }
        const ModuleWords &mw = words_of(m);
        for (size_t i = 0; i < m.keys.size(); i++) {
            const tool::Key &k = m.keys[i];
            const KeyWords &w = mw.key(i);
            bool secret = k.secret() || tool::secret_by_name(k.name);
            std::string value;
            if (!secret) {
                // As show and the module page have it: binary data by its size.
                tool::PlainForm plain = tool::plain_form(current[i]);
                // The search matches what is displayed: a base64 key goes in as its decoded text,
                // or as a size note when binary. Other keys, and base64 that does not decode, go
                // in as stored.
                value = !k.base64() || plain.kind == tool::PlainForm::kInvalid ? current[i]
                        : plain.kind == tool::PlainForm::kBinary ? tool::binary_note(plain.bytes)
                                                                 : plain.text;
            }
            std::string text = where + " " + lower(k.name) + " " + lower(std::string(w.label)) +
                               " " + lower(std::string(w.help)) + " " +
                               lower(std::string(w.section));
            // Leaving a secret's value out here keeps a hit from revealing that a guessed word
            // occurs in it.
            if (!secret) text += " " + lower(value);
            if (!all_in(words, text)) continue;
            Data h;
            h.set("href", "/module/" + m.name + "#" + k.name);
            h.set("label", std::string(w.label));
            if (w.has_label) h.set("key", k.name);
            h.set("where", mw.legend(k.instance, mw.state(k.instance, current)) + " · " +
                               std::string(w.section));
            if (secret)
                h.set("secret", true);
            else
                h.set("value", short_value(value));
            add(std::move(h));
        }
    }
};

void search_page(Server &s, Ctx &c) {
    // Built at the first search and kept for the life of the process.
    static const std::vector<tool::Module> all = tool::all_modules();
    std::string q = c.req.get_param_value("q");
    Data d;
    d.set("title", "search");
    d.set("query", q.substr(0, kMaxQuery));
    Search run;
    run.words = query_words(q);
    // A blank query skips the search, and without "asked" the template can tell it from a search
    // that found nothing.
    if (!run.words.empty()) {
        for (const tool::Module &m : all) run.module(m);
        d.set("asked", true);
        d.set("none", run.found == 0);
        d.set("count", std::to_string(run.found) + (run.found == 1 ? " setting" : " settings"));
        if (run.found > kMaxHits) d.set("more", std::to_string(kMaxHits));
        d.set("hits", run.hits);
    }
    s.page(c.res, 200, "search", d, &c);
}

}  // namespace

void add_search_page(Server &s) {
    s.get("/search", [&s](Ctx &c) { search_page(s, c); });
}

}  // namespace web
