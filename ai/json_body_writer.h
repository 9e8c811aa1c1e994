#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Writes compact JSON straight into one buffer, byte for byte what
// nlohmann's dump() gives for the same ordered document, but without building
// the document first. Request bodies carry tens of megabytes of base64, which
// needs no escaping and is copied into the buffer as it is; building a JSON
// tree and dumping it would copy and scan every byte several times.
class JsonBodyWriter final
{
public:
    explicit JsonBodyWriter(std::size_t expected_size);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name); // a fixed member name, written as it is

    void value(const QString& text);
    void value(std::string_view utf8);
    void value(const char* utf8) { value(std::string_view(utf8)); }
    void value(int number);
    // Text already in UTF-8 or ASCII (base64), with an optional fixed prefix,
    // as one JSON string: the GPT data address is "data:" + mime + ";base64,"
    // + data without an intermediate copy.
    void value_bytes(const QByteArray& bytes, std::string_view prefix = {});

    std::string take();

private:
    void _separate();
    void _escaped(const char* data, std::size_t size);

    std::string out;
    std::vector<bool> first_in_level;
    bool after_key = false;
};

} // namespace ostrel
