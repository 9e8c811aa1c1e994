/*
 * Converts conversations to JSON and back. The to_json and from_json overloads work on a nlohmann
 * tree, which finds them by argument type, so a message's attachments are converted through the
 * Attachment pair. write_history emits the same members in the same order straight into a body
 * writer, without building a tree. A change to a record's form therefore has to be made in
 * to_json, from_json and write_history alike, and in the size estimate if it adds bytes.
 */
#include "ai/history_json.h"

#include "ai/json_body_writer.h"

namespace ostrel {

namespace {

std::string _utf8(const QString& s)
{
    return s.toStdString();
}

QString _qstring(const nlohmann::ordered_json& j)
{
    return QString::fromStdString(j.get<std::string>());
}

} // namespace

void to_json(nlohmann::ordered_json& j, const Attachment& a)
{
    j = nlohmann::ordered_json::object();
    j["data"] = a.data.toStdString();
    j["mime"] = _utf8(a.mime);
    if (a.name)
        j["name"] = _utf8(*a.name);
}

void to_json(nlohmann::ordered_json& j, const HistoryMessage& m)
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    j = nlohmann::ordered_json::object();
    j["role"] = _utf8(m.role);
    j["text"] = _utf8(m.text);
    if (m.images) {
        // Without this line an empty list would leave no "images" key, since the loop would add
        // nothing.
        j["images"] = nlohmann::ordered_json::array();
        for (const auto& a : *m.images)
            j["images"].push_back(a);
    }
}

void from_json(const nlohmann::ordered_json& j, Attachment& a)
{
    // Borrows the string inside the tree to spare one copy of a large attachment; the QByteArray
    // then takes its own copy, so it does not depend on j afterwards.
    const std::string& data = j.at("data").get_ref<const std::string&>();
    a.data = QByteArray(data.data(), static_cast<int>(data.size()));
    a.mime = _qstring(j.at("mime"));
    // Clears what a reused object may still hold, so that a missing key reads as no name.
    a.name.reset();
    if (j.contains("name"))
        a.name = _qstring(j.at("name"));
}

void from_json(const nlohmann::ordered_json& j, HistoryMessage& m)
{
    // at() throws when the key is missing. Members are filled as they are read, so after an
    // exception m may be partly overwritten.
    m.role = _qstring(j.at("role"));
    m.text = _qstring(j.at("text"));
    m.images.reset();
    if (j.contains("images"))
        m.images = j.at("images").get<std::vector<Attachment>>();
}

void write_history(JsonBodyWriter& out, const Conversation& history)
{
    out.begin_array();
    for (const auto& m : history) {
        out.begin_object();
        out.key("role");
        out.value(m.role);
        out.key("text");
        out.value(m.text);
        if (m.images) {
            out.key("images");
            out.begin_array();
            for (const auto& a : *m.images) {
                out.begin_object();
                out.key("data");
                out.value_bytes(a.data);
                out.key("mime");
                out.value(a.mime);
                if (a.name) {
                    out.key("name");
                    out.value(*a.name);
                }
                out.end_object();
            }
            out.end_array();
        }
        out.end_object();
    }
    out.end_array();
}

std::size_t history_payload_size(const Conversation& history)
{
    // Text may grow when escaped; a little slack avoids a reallocation of a
    // buffer that may hold tens of megabytes.
    std::size_t size = 64;
    for (const auto& m : history) {
        size += 96 + static_cast<std::size_t>(m.text.size()) * 3 + 16;
        if (m.images)
            for (const auto& a : *m.images)
                size += 128 + static_cast<std::size_t>(a.data.size()) +
                        static_cast<std::size_t>(a.mime.size()) +
                        (a.name ? static_cast<std::size_t>(a.name->size()) * 3 : 0);
    }
    return size;
}

} // namespace ostrel
