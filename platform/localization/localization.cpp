/*
 * Chooses the message language and builds message texts. SetLocalization reduces a locale to a
 * language code and stores it; both Tr overloads go through TextOf, which looks the number up in
 * that language, and the second then puts the arguments in. The language is shared by the whole
 * process and guarded by a mutex.
 */
#include "qel/localization.h"

#include <cstring>
#include <mutex>

#include "messages.h"

namespace qel {
namespace {

std::mutex g_mutex;
std::string g_language = "en";

// "de_DE.UTF-8" -> "de"; "C" and "POSIX" have no language of their own.
std::string LanguageOf(const char* locale) {
    const std::size_t end = std::strcspn(locale, "_.@");
    std::string language(locale, end);
    for (char& c : language)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return language;
}

std::string TextOf(Msg message) {
    // Works on a copy, so both lookups below see the same language even if another thread changes
    // it meanwhile.
    const std::string language = GetLanguage();
    std::string_view text = localization::FindMessage(language, message);
    if (text.empty() && language != "en") text = localization::FindMessage("en", message);
    if (text.empty()) return "Message " + std::to_string(message);
    return std::string(text);
}

}  // namespace

std::string GetLanguage() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_language;
}

ura::result_t SetLocalization(ura::ITracer* /*tracer*/, const char* locale, int /*charset*/) {
    if (!locale) return ura::errors::eInvalidArgument;
    std::string language = LanguageOf(locale);
    // Only languages that have texts are kept; everything else reads English.
    if (!localization::HasLanguage(language)) language = "en";
    std::lock_guard<std::mutex> lock(g_mutex);
    g_language = std::move(language);
    return ura::sOk;
}

namespace TranslationInnards {

std::string Tr(Msg message, int /*flags*/) { return TextOf(message); }

// Goes through the text once and never rescans inserted arguments, so an argument that itself
// contains "%2%" appears literally.
std::string Tr(Msg message, int /*flags*/, const std::vector<std::string>& arguments) {
    const std::string text = TextOf(message);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "%N%" with N a decimal position from 1.
        std::size_t j = i + 1;
        std::size_t position = 0;
        // The limit stops the loop before a long run of digits can overflow position.
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && position < 100000)
            position = position * 10 + static_cast<std::size_t>(text[j++] - '0');
        if (j > i + 1 && j < text.size() && text[j] == '%' && position >= 1 && position <= arguments.size()) {
            out += arguments[position - 1];
            // Jumps to the closing percent sign; the loop's ++i then steps past it.
            i = j;
        } else {
            // Only the percent sign is copied; the characters after it follow as ordinary text, so
            // "%9%" with two arguments stays "%9%".
            out += '%';
        }
    }
    return out;
}

}  // namespace TranslationInnards

}  // namespace qel
