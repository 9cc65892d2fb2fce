#include "display_text.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

namespace tallymill {

QString displayText(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(view);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(view);
}

std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string answerBytes(const QString& answer) { return answer.toUtf8().toStdString(); }

}  // namespace tallymill
