#pragma once

// Settings as a settings daemon publishes them on its window (the XSETTINGS format), written
// byte by byte, so a test can publish what no daemon writes as well as what each one does.

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

namespace vorn::test {

class XSettings {
public:
    explicit XSettings(bool bigEndian = false) : m_bigEndian(bigEndian) {}

    XSettings& Integer(const QByteArray& name, qint32 value, qint32 serial = 0) {
        Head(0, name, serial);
        Put32(value);
        ++m_count;
        return *this;
    }
    XSettings& Text(const QByteArray& name, const QByteArray& value, qint32 serial = 0) {
        Head(1, name, serial);
        Put32(value.size());
        m_body += value;
        Pad();
        ++m_count;
        return *this;
    }
    XSettings& Colour(const QByteArray& name, qint32 serial = 0) {
        Head(2, name, serial);
        m_body += QByteArray(8, '\x7f');
        ++m_count;
        return *this;
    }
    // The settings as published, count of them saying so (the ones added where negative).
    [[nodiscard]] QByteArray Bytes(qint32 count = -1) const {
        QByteArray bytes(1, m_bigEndian ? '\1' : '\0');
        bytes += QByteArray(3, '\0');
        bytes += Word(1);
        bytes += Word(count < 0 ? m_count : count);
        return bytes + m_body;
    }

private:
    [[nodiscard]] QByteArray Word(qint32 value) const {
        char bytes[4];
        if (m_bigEndian)
            qToBigEndian(value, bytes);
        else
            qToLittleEndian(value, bytes);
        return QByteArray(bytes, 4);
    }
    void Put32(qint32 value) { m_body += Word(value); }
    void Pad() {
        while (m_body.size() % 4 != 0) m_body += '\0';
    }
    void Head(char type, const QByteArray& name, qint32 serial) {
        m_body += type;
        m_body += '\0';
        char length[2];
        if (m_bigEndian)
            qToBigEndian(static_cast<quint16>(name.size()), length);
        else
            qToLittleEndian(static_cast<quint16>(name.size()), length);
        m_body += QByteArray(length, 2);
        m_body += name;
        Pad();
        Put32(serial);
    }

    bool m_bigEndian;
    QByteArray m_body;
    qint32 m_count = 0;
};

}  // namespace vorn::test
