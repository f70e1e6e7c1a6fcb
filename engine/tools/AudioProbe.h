#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <exception>
#include <optional>
#include <string>

// The part of ffprobe's JSON output that the analysis and the output check read. Every field is
// optional: a missing or null key gives no value, but a key holding another JSON type makes the
// whole document unreadable.
// Numbers that ffprobe writes as JSON strings (durations, rates, times) stay texts here.
struct AudioProbe
{
    using Tags = QMap<QString, QString>;

    struct Format
    {
        std::optional<QString> formatName;
        std::optional<QString> duration;
        std::optional<QString> bitRate;
        std::optional<Tags> tags;
    };

    struct Disposition
    {
        std::optional<qint64> attachedPic;
    };

    struct Stream
    {
        std::optional<QString> codecType;
        std::optional<QString> codecName;
        std::optional<QString> profile;
        std::optional<QString> sampleRate;
        std::optional<int> channels;
        std::optional<QString> bitRate;
        std::optional<QString> duration;
        std::optional<Disposition> disposition;
        std::optional<Tags> tags;
    };

    struct Chapter
    {
        std::optional<QString> startTime;
        std::optional<QString> endTime;
        std::optional<Tags> tags;
    };

    // The document is not JSON, not an object, or holds a value of an unexpected type.
    class DecodingError : public std::exception
    {
    public:
        explicit DecodingError(const QString &description);
        // Which value failed and why, for instance "typeMismatch at streams[0].channels: expected
        // an integer, found a string".
        const QString &description() const noexcept { return m_description; }
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_description;
        std::string m_what;
    };

    std::optional<Format> format;
    std::optional<QList<Stream>> streams;
    std::optional<QList<Chapter>> chapters;

    // Throws DecodingError.
    static AudioProbe decode(const QByteArray &json);

    // ffprobe's numbers as it prints them: no white space around, the whole text a number; nothing
    // for a missing value or any other text ("N/A").
    static std::optional<double> decimal(const std::optional<QString> &text);
    static std::optional<qint64> integer(const std::optional<QString> &text);
};
