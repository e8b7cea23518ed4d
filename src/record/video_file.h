// A video file written as the run goes: pictures at 60 a second, H.264
// (libx264), and the card's sound, lossless: FLAC in Matroska (.mkv), ALAC
// in MP4 (.mp4, fragmented so that a file cut short still plays up to its
// last fragment). The sound's rate is known only once the first sound
// comes: until then the encoded pictures wait, and the file's header is
// written when the rate is given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace quandor::record {

enum class VideoContainer { matroska, mp4 };

// The container that a path's ending names (".mkv", ".mp4", any case), if any.
std::optional<VideoContainer> videoContainerOf(const std::string& path);

inline constexpr int picturesPerSecond = 60;

class VideoFile {
public:
    // Creates the file and sets up the picture encoder; null with error
    // naming the path and the cause.
    static std::unique_ptr<VideoFile> create(const std::string& path, int width, int height, std::string& error);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // The sound's rate: its stream is added and the header written, then
    // the pictures that waited. False on a failure (error() says what).
    bool startSound(int frameRate);
    bool soundStarted() const { return headerWritten_; }
    // Picture number index (at 1/60 s each) from packed RGB; a number
    // skipped leaves the picture before it on the screen that long.
    bool writePicture(std::int64_t index, const std::uint8_t* rgb);
    // Interleaved 16-bit stereo frames, following those before.
    bool writeSound(const std::int16_t* frames, std::size_t count);
    // The encoders emptied and the file finished; false when any of it failed.
    bool finish();

    const std::string& error() const { return error_; }
    std::string videoCodecName() const;
    std::string soundCodecName() const;
    std::uint64_t soundFrames() const { return soundFrames_; }
    std::int64_t lastPicture() const { return lastPicture_; }
    // Bytes of encoded pictures waiting for the sound's rate.
    std::size_t heldBytes() const { return heldBytes_; }

private:
    VideoFile() = default;
    bool fail(const std::string& what, int code);
    bool sendPicture(AVFrame* frame);
    bool sendSound(AVFrame* frame);
    bool writePacket(AVPacket* packet, AVStream* stream, AVCodecContext* codec);
    bool encodeHeldSound(bool all);

    std::string path_;
    VideoContainer container_ = VideoContainer::matroska;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* sound_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* soundFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
    std::vector<AVPacket*> held_;
    std::size_t heldBytes_ = 0;
    std::vector<std::int16_t> pendingSound_; // interleaved, less than one encoder frame
    std::int64_t soundPts_ = 0;
    std::uint64_t soundFrames_ = 0;
    std::int64_t lastPicture_ = -1;
    std::string error_;
};

} // namespace quandor::record
