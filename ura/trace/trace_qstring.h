#pragma once

// QString pieces of a trace line, written as UTF-8.

#include <QByteArray>
#include <QString>

#include "ura/trace/trace_stream.h"

namespace ura::detail {

// The width counts UTF-8 bytes.
inline TraceStream& operator<<(TraceStream& stream, const QString& text) noexcept {
    try {
        const QByteArray utf8 = text.toUtf8();
        return stream.write_padded(nullptr, 0, utf8.constData(), static_cast<std::size_t>(utf8.size()));
    } catch (...) {
        return stream;  // no memory for the conversion: the piece is left out
    }
}

}  // namespace ura::detail
