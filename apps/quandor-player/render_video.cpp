/*
 * Turns screen bytes and sound frames into one video file. Opening fixes the picture size from the
 * font's cell size, so the font is loaded before the file is created. After that, an error held by
 * the file makes the sound and picture calls return at once.
 */
#include "render_video.h"

#include "live_display.h"

namespace quandor::tool {

std::unique_ptr<RenderVideo> RenderVideo::open(const std::string& path, int columns, int rows, std::string& error) {
    const std::string fontPath = record::findConsoleFont();
    if (fontPath.empty()) {
        error = "no console font to draw the screen with (Debian's console-setup-linux has them)";
        return nullptr;
    }
    std::optional<record::PsfFont> font = record::PsfFont::load(fontPath, error);
    if (!font) return nullptr;
    std::unique_ptr<record::VideoFile> file =
        record::VideoFile::create(path, columns * font->width(), rows * font->height(), error);
    if (!file) return nullptr;
    return std::unique_ptr<RenderVideo>(new RenderVideo(std::move(*font), columns, rows, std::move(file)));
}

// The painter is built from font_, not from the moved-from parameter, so font_ must stay declared
// before painter_.
RenderVideo::RenderVideo(record::PsfFont&& font, int columns, int rows, std::unique_ptr<record::VideoFile> file)
    : font_(std::move(font)), screen_(columns, rows), painter_(font_, columns, rows), file_(std::move(file)) {
    screen_.feed(displayModes, sizeof displayModes - 1);
}

void RenderVideo::sound(const std::int16_t* frames, std::size_t count, std::uint32_t rate) {
    if (failed()) return;
    if (!file_->soundStarted() && !file_->startSound(static_cast<int>(rate))) return;
    file_->writeSound(frames, count);
}

void RenderVideo::picture(const std::string& screenBytes) {
    if (failed()) return;
    screen_.feed(screenBytes.data(), screenBytes.size());
    // An unchanged screen skips the painting, but its old pixels are still written under the next
    // picture number, which keeps time moving.
    if (screen_.changed() || !painted_) {
        screen_.snapshot(shot_);
        painter_.paint(shot_);
        painted_ = true;
    }
    file_->writePicture(pictures_++, painter_.pixels().data());
}

} // namespace quandor::tool
