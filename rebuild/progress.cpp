// What a pass shows while it moves files: the original's two counters, or a status line
// of files, bytes and time.
#include "rebuild/progress.h"

#include <array>
#include <cstdio>

#include "core/fixed_names.h"
#include "filesvc/filesvc.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "rebuild/number_format.h"

namespace kovalin::rebuild {

std::string CounterText(Counter i, Counter n) { return FormatSingle(i) + "/" + FormatSingle(n); }

std::string ByteText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr std::array<const char*, 6> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // A value that would round to 1000 or more is shown in the next unit.
  while (value >= 999.5 && unit + 1 < kUnits.size()) {
    // 1000 KiB, for instance, becomes 0.9766 and is shown as "0.98 MiB".
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  // The limits lie where rounding would add a digit: 9.996 with two decimals would print as
  // "10.00", so it takes one and prints as "10.0".
  const char* const format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
  std::snprintf(text.data(), text.size(), format, value, kUnits[unit]);
  return text.data();
}

std::string DurationText(std::optional<std::int64_t> seconds) {
  if (!seconds || *seconds < 0) return "--:--";
  const std::int64_t s = *seconds;
  std::array<char, 32> text{};
  if (s >= 3600) {
    // 3723 seconds give 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3. The casts match %lld, as
    // std::int64_t need not be long long.
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text.data(), text.size(), "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text.data();
}

namespace {

// Characters of UTF-8 text, a character being a code point.
int CharacterCount(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx and are left out, so a character of two bytes counts
  // once.
  int characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return characters;
}

// The first `width` characters of UTF-8 text.
std::string CutToWidth(const std::string& text, int width) {
  int characters = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    // Tested only at a byte that begins a character, so the cut never splits one.
    if (characters == width) return text.substr(0, k);
    ++characters;
  }
  return text;
}

}  // namespace

std::string StatusText(const StatusFigures& f, int width) {
  std::string rate = "--/s";
  std::optional<std::int64_t> left;
  if (f.elapsed >= kRateSettles && f.bytes_done > 0) {
    const double per_second =
        static_cast<double>(f.bytes_done) * 1000.0 / static_cast<double>(f.elapsed);
    rate = ByteText(static_cast<std::uint64_t>(per_second)) + "/s";
    const std::uint64_t remaining = f.bytes_all > f.bytes_done ? f.bytes_all - f.bytes_done : 0;
    left = static_cast<std::int64_t>(static_cast<double>(remaining) / per_second + 0.999);
  }
  std::string text = "pass " + std::to_string(f.pass) + "/2  " + std::to_string(f.files_done) +
                     "/" + std::to_string(f.files_all) + " files  " + ByteText(f.bytes_done) + "/" +
                     ByteText(f.bytes_all) + "  " + rate + "  " + DurationText(left) + " left  " +
                     f.name;
  return width > 0 ? CutToWidth(text, width) : text;
}

std::string TakenText(std::int64_t milliseconds) {
  if (milliseconds < 60000) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f s",
                  static_cast<double>(milliseconds < 0 ? 0 : milliseconds) / 1000.0);
    return text.data();
  }
  return DurationText(milliseconds / 1000);
}

std::string FinalStatusText(int files, std::uint64_t bytes, std::int64_t milliseconds) {
  const double per_second = static_cast<double>(bytes) * 1000.0 /
                            static_cast<double>(milliseconds > 0 ? milliseconds : 1);
  return "done  " + std::to_string(files) + (files == 1 ? " file  " : " files  ") +
         ByteText(bytes) + " moved in " + TakenText(milliseconds) + "  " +
         ByteText(static_cast<std::uint64_t>(per_second)) + "/s";
}

std::string_view PassLabel(int pass, Screen screen, MoveMethod method) {
  if (pass == 1) return kSortingLabel;
  return screen == Screen::Own && method != MoveMethod::Copy ? kMovingLabel : kCopyingLabel;
}

// label_ is a view, so the label's text must outlive the display; PassLabel returns constants.
PassDisplay::PassDisplay(dos::Console& console, std::string_view label)
    : console_(console), label_(label), screen_(console.mode() == dos::OutputMode::Screen) {
  std::string text(label);
  if (screen_) text += '\n';
  console_.Print(text);
}

PassDisplay::~PassDisplay() {
  // The constructor has already written the label, so this completes its line, with nothing but
  // the newline if no counter was shown.
  if (!screen_) console_.Print(last_ + "\n");
}

void PassDisplay::Show(Counter i, Counter n) {
  // Kept when redirected too, as the destructor writes it then.
  last_ = CounterText(i, n);
  if (!screen_) return;
  // The label's newline left the cursor below it; a position the console refuses
  // (off the screen) only costs this counter its showing, never the run.
  const dos::CursorPosition at = console_.cursor();
  if (!console_.Locate({at.row - 1, CounterColumn(label_)})) return;
  // The newline puts the cursor back below the label, where the next Show expects it.
  console_.Print(last_ + "\n");
}

void PassDisplay::WriteAbove(std::string_view line) {
  if (!screen_ || dos::IsRedirected(dos::Stream::Error)) {
    console_.WriteError(line);
    return;
  }
  const dos::CursorPosition at = console_.cursor();
  if (console_.Locate({at.row - 1, 1})) {
    // One blank short of the full width, so that the row does not wrap.
    console_.Print(std::string(static_cast<std::size_t>(console_.size().columns - 1), ' '));
    (void)console_.Locate({at.row - 1, 1});
  }
  // The line must bring its own newline, or the label would follow it on the same row.
  console_.WriteError(line);
  console_.Print(std::string(label_) + "\n");
  if (last_.empty()) return;
  const dos::CursorPosition below = console_.cursor();
  if (console_.Locate({below.row - 1, CounterColumn(label_)})) console_.Print(last_ + "\n");
}

namespace {

// The watch takes a plain function and a context, which is the PassProgress itself; that class
// cannot be copied, so the pointer stays right.
void OnCopyBytes(void* context, std::uint64_t bytes_written) {
  static_cast<PassProgress*>(context)->CopyProgressed(bytes_written);
}

// The clock is read once per this many bytes of a copy: a copy writes in small blocks.
constexpr std::uint64_t kBytesBetweenClockReads = 64 * 1024;

}  // namespace

PassProgress::PassProgress(dos::Console& console, ProgressStyle style, int pass, Counter n,
                           std::uint64_t bytes_all, MoveMethod method, ProgressRun* run)
    : console_(console),
      style_(style),
      screen_(console.mode() == dos::OutputMode::Screen),
      run_(run) {
  figures_.pass = pass;
  figures_.files_all = Slot(n) > 0 ? Slot(n) : 0;
  figures_.bytes_all = bytes_all;
  // Only the status line reads the clock: the other displays make no call of their own.
  if (style_.display == Display::StatusLine) {
    started_ = dos::MonotonicMilliseconds();
    if (run_ != nullptr && run_->started < 0) run_->started = started_;
  }
  switch (style_.display) {
    case Display::Counters:
      counters_.emplace(console_, PassLabel(pass, style_.screen, method));
      break;
    case Display::StatusLine:
      if (screen_) {
        watch_.emplace(&OnCopyBytes, this);
        // The second pass takes the first one's row, where nothing came below it.
        if (run_ != nullptr && run_->row > 0 && console_.cursor().row == run_->row + 1)
          (void)console_.Locate({run_->row, 1});
        Draw(true);
      }
      break;
    case Display::Quiet: break;
  }
}

namespace {

// The row at the cursor becomes `text`, cut to the width, blanks covering the rest.
void OverwriteRow(dos::Console& console, const std::string& text) {
  const int width = console.size().columns - 1;
  const dos::CursorPosition at = console.cursor();
  if (width > 0 && console.Locate({at.row, 1})) {
    std::string cut = CutToWidth(text, width);
    cut.append(static_cast<std::size_t>(width - CharacterCount(cut)), ' ');
    console.Print(cut);
  }
}

}  // namespace

PassProgress::~PassProgress() {
  if (style_.display != Display::StatusLine) return;
  const bool last = run_ == nullptr || (figures_.pass == 2 && run_->span == RunSpan::Folder);
  const std::string final_text =
      run_ == nullptr
          ? std::string()
          : FinalStatusText(run_->files, run_->bytes, dos::MonotonicMilliseconds() - run_->started);
  if (!screen_) {
    if (last && run_ != nullptr) (void)dos::WriteStandardOutput(final_text + "\n");
    return;
  }
  figures_.name.clear();
  Draw(true);
  // The status line's row ends as the line that says what the run took.
  if (last && run_ != nullptr) OverwriteRow(console_, final_text);
  console_.Print("\n");
  if (run_ != nullptr) run_->row = last ? 0 : console_.cursor().row - 1;
}

void EndStatusRun(dos::Console& console, ProgressRun& run) {
  if (run.started < 0) return;
  if (run.row > 0 && console.cursor().row == run.row + 1) (void)console.Locate({run.row, 1});
  OverwriteRow(console,
               FinalStatusText(run.files, run.bytes, dos::MonotonicMilliseconds() - run.started));
  console.Print("\n");
  run.row = 0;
}

void PassProgress::Starting(std::string_view shown, std::uint64_t bytes) {
  file_bytes_ = bytes;
  file_written_ = 0;
  file_checked_at_ = 0;
  // kovalin's own options show the user's files alone: the list file moves unnamed.
  const bool own_file = shown == kListFileName && style_.screen == Screen::Own;
  figures_.name = own_file ? std::string() : std::string(shown);
  if (style_.naming == Naming::EachFile && shown != kListFileName) {
    WriteAbove("kovalin: moving " + std::string(shown) +
               (figures_.pass == 1 ? " into zk_temp\n" : " back\n"));
  }
  // After a line written above on the screen drawn_ is false, so this draws at once.
  if (style_.display == Display::StatusLine && screen_) Draw(false);
}

void PassProgress::Show(Counter i, Counter n) {
  switch (style_.display) {
    case Display::Counters: counters_->Show(i, n); break;
    case Display::StatusLine: {
      const bool moved_one = !figures_.name.empty();
      figures_.files_done = Slot(i);
      figures_.bytes_done += file_bytes_;
      if (run_ != nullptr) {
        run_->bytes += file_bytes_;
        if (figures_.pass == 2 && moved_one) ++run_->files;
      }
      file_bytes_ = 0;
      file_written_ = 0;
      if (screen_) {
        Draw(false);
      } else if (moved_one) {
        figures_.elapsed = dos::MonotonicMilliseconds() - started_;
        (void)dos::WriteStandardOutput(StatusText(figures_, 0) + "\n");
      }
      figures_.name.clear();
      break;
    }
    case Display::Quiet: break;
  }
}

void PassProgress::CopyProgressed(std::uint64_t bytes_written) {
  file_written_ = bytes_written;
  // bytes_written is a running total. With blocks of 4096 bytes the clock would be read at every
  // 16th call.
  if (bytes_written - file_checked_at_ < kBytesBetweenClockReads) return;
  file_checked_at_ = bytes_written;
  Draw(false);
}

void PassProgress::Draw(bool now) {
  if (style_.display != Display::StatusLine || !screen_) return;
  const std::int64_t clock = dos::MonotonicMilliseconds();
  if (!now && drawn_ && clock - last_draw_ < kStatusInterval) return;
  last_draw_ = clock;
  drawn_ = true;
  StatusFigures shown = figures_;
  shown.elapsed = clock - started_;
  if (run_ != nullptr && !run_->folder.empty()) shown.name = run_->folder + "/" + shown.name;
  // A file larger than it was when the pass began counts no more than its size.
  shown.bytes_done += file_written_ < file_bytes_ ? file_written_ : file_bytes_;
  // The last column stays empty: a character there would wrap the line. Blanks cover
  // what a longer line before left.
  const int width = console_.size().columns - 1;
  if (width < 1) return;
  std::string text = StatusText(shown, width);
  text.append(static_cast<std::size_t>(width - CharacterCount(text)), ' ');
  const dos::CursorPosition at = console_.cursor();
  if (!console_.Locate({at.row, 1})) return;
  console_.Print(text);
}

void PassProgress::WriteAbove(std::string_view line) {
  switch (style_.display) {
    case Display::Counters: counters_->WriteAbove(line); return;
    case Display::StatusLine:
      if (screen_ && !dos::IsRedirected(dos::Stream::Error)) {
        // The status line's row takes the line; the status line goes on below it.
        const dos::CursorPosition at = console_.cursor();
        if (console_.Locate({at.row, 1})) {
          console_.Print(std::string(static_cast<std::size_t>(console_.size().columns - 1), ' '));
          (void)console_.Locate({at.row, 1});
        }
        console_.WriteError(line);
        drawn_ = false;
        return;
      }
      console_.WriteError(line);
      return;
    case Display::Quiet: console_.WriteError(line); return;
  }
}

}  // namespace kovalin::rebuild
