// The reply check and the server error: plain functions, no coroutines, so that the fuzzing
// build (clang) can compile them on their own.
#include "core/sync/api.h"

#include <QStringDecoder>

namespace velloria {

namespace {

QString strictUtf8(const QByteArray& bytes, const char* what)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatError(std::string(what) + " is not valid UTF-8");
    return text;
}

} // namespace

ApiError::ApiError(int s, QString b)
    : std::runtime_error(QStringLiteral("ApiError(%1): %2").arg(s).arg(b).toStdString()), status(s),
      body(std::move(b))
{}

QString ApiError::text() const
{
    // Not what(): a C string ends at the body's first NUL.
    return QStringLiteral("ApiError(%1): ").arg(status) + body;
}

Json ApiClient::decode(int status, const QByteArray& body)
{
    // A refused sign-in is refused whatever its body says: the status decides before the body
    // is read.
    if (status == 401) throw ApiError(status, QString::fromUtf8(body));
    if (status < 200 || status > 299)
        throw ApiError(status, strictUtf8(body, "the server's error reply"));
    strictUtf8(body, "the server's reply");
    try {
        return Json::parse(body.constBegin(), body.constEnd());
    } catch (const Json::exception&) {
        throw FormatError(body.isEmpty() ? "the server's reply is empty"
                                         : "the server's reply is not JSON");
    }
}

} // namespace velloria
