// render -o FILE.mkv / .mp4: play's display drawn into the screen model for
// each picture, painted with the console font, and encoded beside the
// render's sound (the frames a WAV render of the same options has), all on
// the render's own thread: it waits for nothing, so no picture is left out
// however fast the machine runs.
#pragma once

#include "record/frame_painter.h"
#include "record/psf_font.h"
#include "record/screen_model.h"
#include "record/video_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quandor::tool {

class RenderVideo {
public:
    // The font read and the file created; null with error saying why.
    static std::unique_ptr<RenderVideo> open(const std::string& path, int columns, int rows, std::string& error);

    // The render's frames as its file sink gives them, at the file's rate.
    void sound(const std::int16_t* frames, std::size_t count, std::uint32_t rate);
    // The next picture: the screen after these bytes.
    void picture(const std::string& screenBytes);
    std::int64_t pictures() const { return pictures_; }
    // The moment of the next picture, in seconds from the file's start.
    double nextMoment() const { return static_cast<double>(pictures_) / record::picturesPerSecond; }

    bool failed() const { return !file_->error().empty(); }
    const std::string& error() const { return file_->error(); }
    // The encoders emptied and the file finished; false when any of it failed.
    bool finish() { return file_->finish(); }

private:
    RenderVideo(record::PsfFont&& font, int columns, int rows, std::unique_ptr<record::VideoFile> file);

    record::PsfFont font_;
    record::ScreenModel screen_;
    record::FramePainter painter_;
    std::unique_ptr<record::VideoFile> file_;
    record::ScreenShot shot_;
    bool painted_ = false;
    std::int64_t pictures_ = 0;
};

} // namespace quandor::tool
