#include "chart/display_text.h"

#include <QFile>
#include <algorithm>

#include "calendar/date_value.h"
#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "scale/scale_table.h"

namespace tallymill {

namespace {

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is none: no overlong
// forms, no surrogates, nothing beyond U+10FFFF.
std::size_t utf8SequenceAt(std::string_view bytes, std::size_t i, char32_t& code) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
    code = lead & 0x07;
  } else
    return 0;
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

QString displayText(std::string_view bytes) {
  // Valid UTF-8 shows as such; every byte that is not part of a valid sequence shows as its
  // Latin-1 character, so a legacy code in a line does not garble the path beside it.
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = utf8SequenceAt(bytes, i, code);
    if (length == 0) {
      text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]))));
      ++i;
      continue;
    }
    if (code < 0x10000) {
      text.append(QChar(static_cast<char16_t>(code)));
    } else {
      const char32_t one[1] = {code};
      text.append(QString::fromUcs4(one, 1));
    }
    i += length;
  }
  return text;
}

std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string answerBytes(const QString& answer) { return answer.toUtf8().toStdString(); }

namespace {

QString counted(qsizetype n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

QString eventsSummary(const EventTable& events) {
  QString text = counted(events.eventCount(), "Event", "Events") + QStringLiteral(", ") +
                 counted(events.actors.actorCount(), "Actor", "Actors");
  if (events.eventDates.empty()) return text;
  const auto [first, last] = dateRangeOf(events.eventDates);
  const QString from = QString::fromStdString(shortDateText(DateValue::fromSerial(first)));
  const QString to = QString::fromStdString(shortDateText(DateValue::fromSerial(last)));
  return text + QLatin1Char('\n') + (from == to ? from : QStringLiteral("%1 to %2").arg(from, to));
}

QString scaleSummary(const ScaleTable& scale) {
  if (scale.matchBySpelling)
    return counted(qsizetype(scale.spellings.size()), "Code", "Codes") + QStringLiteral(", Matched by Spelling");
  return counted(qsizetype(scale.codes.size()), "Code", "Codes");
}

QString dyadsSummary(const DyadList& dyads) { return counted(dyads.dyadCount(), "Dyad", "Dyads"); }

}  // namespace tallymill
