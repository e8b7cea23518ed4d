/*
 * Encodes RGB pictures and 16-bit stereo sound with FFmpeg's libraries and muxes them into a
 * Matroska or MP4 file. The header describes both streams, so it waits for startSound() to bring
 * the rate, and picture packets made earlier are held in memory until then. create() comes first,
 * writePicture() may follow at once, writeSound() needs startSound() before it, and finish()
 * drains both encoders and closes the file. The first failure stays in error_, after which the
 * writing calls do nothing and return false.
 */
#include "record/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quandor::record {

namespace {

// Only the text is lowered, so the ending must be given in lower case: "run.MKV" matches ".mkv".
bool endsWith(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return text.size() >= n && std::equal(text.end() - static_cast<long>(n), text.end(), ending, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A seek lands on a keyframe, so this bounds how far a player has to decode from one. MP4
// fragments are cut at keyframes as well.
constexpr int keyframeInterval = 2 * picturesPerSecond;

} // namespace

std::optional<VideoContainer> videoContainerOf(const std::string& path) {
    if (endsWith(path, ".mkv")) return VideoContainer::matroska;
    if (endsWith(path, ".mp4")) return VideoContainer::mp4;
    return std::nullopt;
}

// Keeps the first message, since later failures tend to follow from it, and returns false so that
// callers can return it directly. A code of 0 adds no library text.
bool VideoFile::fail(const std::string& what, int code) {
    if (error_.empty()) error_ = what + (code < 0 ? ": " + averror(code) : std::string());
    return false;
}

std::unique_ptr<VideoFile> VideoFile::create(const std::string& path, int width, int height, std::string& error) {
    std::optional<VideoContainer> container = videoContainerOf(path);
    if (!container) {
        error = path + ": not a .mkv or .mp4 file";
        return nullptr;
    }
    std::unique_ptr<VideoFile> file(new VideoFile);
    file->path_ = path;
    file->container_ = *container;
    file->width_ = width;
    file->height_ = height;
    auto failed = [&](const std::string& what, int code = 0) {
        error = path + ": " + what + (code < 0 ? ": " + averror(code) : std::string());
        return nullptr;
    };

    // Failures come back as return codes and go into the account; the
    // libraries say nothing on the terminal the run is shown on.
    av_log_set_level(AV_LOG_QUIET);
    const char* formatName = *container == VideoContainer::matroska ? "matroska" : "mp4";
    int code = avformat_alloc_output_context2(&file->format_, nullptr, formatName, path.c_str());
    if (code < 0 || !file->format_) return failed("no muxer for it", code);
    // A file already at this path is emptied here, before the encoders are tried.
    code = avio_open(&file->format_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return failed("cannot be created", code);

    // libx264 is asked for by name, as an FFmpeg build may lack it; the MPEG-4 encoder is the
    // fallback.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return failed("no video encoder (libx264 or MPEG-4)");
    file->video_ = avcodec_alloc_context3(codec);
    AVCodecContext& video = *file->video_;
    video.width = width;
    video.height = height;
    video.pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so a picture's index serves directly as its timestamp.
    video.time_base = AVRational{1, picturesPerSecond};
    video.framerate = AVRational{picturesPerSecond, 1};
    video.gop_size = keyframeInterval;
    // These tags must describe what the scaler produces: swscale converts RGB with the BT.601
    // matrix into limited range unless told otherwise. Changing one without the other would make
    // players show shifted colours.
    video.color_range = AVCOL_RANGE_MPEG;
    video.colorspace = AVCOL_SPC_SMPTE170M;
    video.color_primaries = AVCOL_PRI_SMPTE170M;
    video.color_trc = AVCOL_TRC_SMPTE170M;
    // One thread: the recorder's own is the one that encodes, beside the run.
    video.thread_count = 1;
    // A fragmented MP4 carries no edit list to take back the delay that
    // B-frames give the first picture: there the pictures would come two
    // late against the sound.
    if (*container == VideoContainer::mp4) video.max_b_frames = 0;
    // Such containers keep the codec's setup data in the file's header, not in the packets. The
    // flag has to be set before the encoder opens.
    if (file->format_->oformat->flags & AVFMT_GLOBALHEADER) video.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::strcmp(codec->name, "libx264") == 0) {
        // Text on a still screen most of the time: a fast preset costs little
        // on it, and a low CRF keeps the glyphs' edges sharp.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "18", 0);
    } else {
        // The quality setting above is libx264's own, so this encoder is given a fixed rate of 4
        // Mbit/s.
        video.bit_rate = 4'000'000;
    }
    code = avcodec_open2(file->video_, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the opening worked.
    av_dict_free(&options);
    if (code < 0) return failed(std::string("the video encoder ") + codec->name + " did not start", code);
    file->videoStream_ = avformat_new_stream(file->format_, nullptr);
    if (!file->videoStream_) return failed("no video stream");
    avcodec_parameters_from_context(file->videoStream_->codecpar, file->video_);
    // Only a wish: the muxer may choose another time base when the header is written, which is why
    // packets are rescaled later.
    file->videoStream_->time_base = video.time_base;
    file->videoStream_->avg_frame_rate = video.framerate;

    file->picture_ = av_frame_alloc();
    file->picture_->format = AV_PIX_FMT_YUV420P;
    file->picture_->width = width;
    file->picture_->height = height;
    if (av_frame_get_buffer(file->picture_, 0) < 0) return failed("no memory for a picture");
    // Both sizes are the same, so this converts colours only and never resizes the glyphs.
    file->scaler_ = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_POINT,
                                   nullptr, nullptr, nullptr);
    if (!file->scaler_) return failed("no colour converter");
    file->packet_ = av_packet_alloc();
    return file;
}

VideoFile::~VideoFile() {
    // Packets are still held here when the sound never started.
    for (AVPacket* packet : held_) av_packet_free(&packet);
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    av_frame_free(&soundFrame_);
    avcodec_free_context(&video_);
    avcodec_free_context(&sound_);
    sws_freeContext(scaler_);
    if (format_) {
        // finish() leaves pb null once it has closed the file, so this closes it only if finish()
        // did not get there.
        if (format_->pb) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
}

std::string VideoFile::videoCodecName() const { return video_ ? video_->codec->name : ""; }
std::string VideoFile::soundCodecName() const { return sound_ ? sound_->codec->name : ""; }

// Opens the sound encoder, writes the header and then the held pictures. A second call changes
// nothing and only reports whether an error has occurred.
bool VideoFile::startSound(int frameRate) {
    if (headerWritten_ || !error_.empty()) return error_.empty();
    const bool flac = container_ == VideoContainer::matroska;
    const AVCodec* codec = avcodec_find_encoder(flac ? AV_CODEC_ID_FLAC : AV_CODEC_ID_ALAC);
    if (!codec) return fail(flac ? "no FLAC encoder" : "no ALAC encoder", 0);
    sound_ = avcodec_alloc_context3(codec);
    sound_->sample_rate = frameRate;
    // FFmpeg's FLAC encoder takes interleaved samples and its ALAC encoder one plane for each
    // channel; encodeHeldSound() fills the frame to suit.
    sound_->sample_fmt = flac ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    av_channel_layout_default(&sound_->ch_layout, 2);
    sound_->time_base = AVRational{1, frameRate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(sound_, codec, nullptr);
    if (code < 0) return fail(std::string("the sound encoder ") + codec->name + " did not start", code);
    soundStream_ = avformat_new_stream(format_, nullptr);
    if (!soundStream_) return fail("no sound stream", 0);
    avcodec_parameters_from_context(soundStream_->codecpar, sound_);
    soundStream_->time_base = sound_->time_base;
    soundFrame_ = av_frame_alloc();
    soundFrame_->format = sound_->sample_fmt;
    // The encoder sets frame_size when it opens, so the buffer can only be sized after that.
    soundFrame_->nb_samples = sound_->frame_size;
    soundFrame_->sample_rate = frameRate;
    av_channel_layout_copy(&soundFrame_->ch_layout, &sound_->ch_layout);
    if (av_frame_get_buffer(soundFrame_, 0) < 0) return fail("no memory for sound", 0);

    AVDictionary* options = nullptr;
    // Fragments with an empty index at the front let the file play up to its last whole fragment
    // even if the trailer is never written.
    if (container_ == VideoContainer::mp4)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0) return fail("the file's header could not be written", code);
    headerWritten_ = true;
    // Only after the header is the stream's time base final, so the held packets are rescaled here
    // and not when they were made. After a failure the rest are freed without being written.
    for (AVPacket*& packet : held_) {
        if (error_.empty()) {
            av_packet_rescale_ts(packet, video_->time_base, videoStream_->time_base);
            packet->stream_index = videoStream_->index;
            code = av_interleaved_write_frame(format_, packet);
            if (code < 0) fail("writing failed", code);
        }
        av_packet_free(&packet);
    }
    held_.clear();
    heldBytes_ = 0;
    return error_.empty();
}

bool VideoFile::writePacket(AVPacket* packet, AVStream* stream, AVCodecContext* codec) {
    // Set before rescaling, while a tick still means one picture, so that the picture has a
    // length.
    if (stream == videoStream_ && packet->duration == 0) packet->duration = 1;
    if (!headerWritten_) {
        heldBytes_ += static_cast<std::size_t>(packet->size);
        // The clone holds its own reference to the data, so the shared packet can be emptied for
        // the encoder's next output. Only pictures are held, because writeSound() refuses sound
        // before the header.
        held_.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
        return true;
    }
    // Picture 3 at 1/60 s becomes 50 in Matroska's milliseconds.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The muxer may keep the packet back to interleave the two streams by time. It takes over the
    // reference, leaving the packet blank for reuse.
    const int code = av_interleaved_write_frame(format_, packet);
    if (code < 0) return fail("writing failed", code);
    // The muxer's own writes go through a buffer whose failures it keeps
    // there: a full disk is seen at the write that meets it, not at the end.
    if (format_->pb && format_->pb->error < 0) return fail("writing failed", format_->pb->error);
    return true;
}

// One picture may yield no packet or several, so packets are taken until the encoder wants more
// input. A null frame starts the drain, and the loop then runs to the end of the stream.
bool VideoFile::sendPicture(AVFrame* frame) {
    int code = avcodec_send_frame(video_, frame);
    if (code < 0) return fail("the video encoder failed", code);
    for (;;) {
        code = avcodec_receive_packet(video_, packet_);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return fail("the video encoder failed", code);
        if (!writePacket(packet_, videoStream_, video_)) return false;
    }
}

bool VideoFile::writePicture(std::int64_t index, const std::uint8_t* rgb) {
    // Timestamps have to rise, so a repeated or older index is passed over without being an error.
    // Gaps are fine: the picture before simply stays up longer.
    if (!error_.empty() || finished_ || index <= lastPicture_) return error_.empty();
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a fresh one in that case, so the pixels in use are not overwritten.
    if (av_frame_make_writable(picture_) < 0) return fail("no memory for a picture", 0);
    const std::uint8_t* source[1] = {rgb};
    // Three bytes a pixel with no padding between rows: a width of 720 makes 2,160 bytes.
    const int stride[1] = {3 * width_};
    sws_scale(scaler_, source, stride, 0, height_, picture_->data, picture_->linesize);
    picture_->pts = index;
    lastPicture_ = index;
    return sendPicture(picture_);
}

bool VideoFile::sendSound(AVFrame* frame) {
    int code = avcodec_send_frame(sound_, frame);
    if (code < 0) return fail("the sound encoder failed", code);
    for (;;) {
        code = avcodec_receive_packet(sound_, packet_);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return fail("the sound encoder failed", code);
        if (!writePacket(packet_, soundStream_, sound_)) return false;
    }
}

// Whole encoder frames from the pending sound; with all, the rest as a
// shorter last one.
bool VideoFile::encodeHeldSound(bool all) {
    // Counts here are in stereo frames, two values each. With a frame size of 4,096, 10,000
    // pending frames give two full encoder frames and leave 1,808 for the next call, or for a
    // shorter third frame when all is set.
    const auto frameSize = static_cast<std::size_t>(sound_->frame_size);
    std::size_t at = 0;
    const std::size_t pending = pendingSound_.size() / 2;
    while (error_.empty() && (pending - at >= frameSize || (all && pending > at))) {
        const std::size_t count = std::min(frameSize, pending - at);
        if (av_frame_make_writable(soundFrame_) < 0) return fail("no memory for sound", 0);
        soundFrame_->nb_samples = static_cast<int>(count);
        const std::int16_t* in = pendingSound_.data() + 2 * at;
        if (sound_->sample_fmt == AV_SAMPLE_FMT_S16) {
            // Two channels of two bytes make four bytes a frame.
            std::memcpy(soundFrame_->data[0], in, count * 4);
        } else {
            auto* left = reinterpret_cast<std::int16_t*>(soundFrame_->data[0]);
            auto* right = reinterpret_cast<std::int16_t*>(soundFrame_->data[1]);
            for (std::size_t i = 0; i < count; ++i) {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
        }
        // Timestamps count samples since the start and carry on across calls, so no rounding
        // builds up against the pictures.
        soundFrame_->pts = soundPts_;
        soundPts_ += static_cast<std::int64_t>(count);
        // The result needs no test here, as a failure sets error_ and that ends the loop.
        sendSound(soundFrame_);
        at += count;
    }
    // Erased once after the loop, so the remainder moves to the front a single time and not for
    // each encoder frame.
    pendingSound_.erase(pendingSound_.begin(), pendingSound_.begin() + static_cast<long>(2 * at));
    return error_.empty();
}

bool VideoFile::writeSound(const std::int16_t* frames, std::size_t count) {
    if (!error_.empty() || finished_) return error_.empty();
    if (!headerWritten_) return fail("sound before its rate", 0);
    pendingSound_.insert(pendingSound_.end(), frames, frames + 2 * count);
    // Counts frames as they are accepted, including those still pending; the recorder works out
    // the sound's length from it.
    soundFrames_ += count;
    return encodeHeldSound(false);
}

bool VideoFile::finish() {
    if (finished_) return error_.empty();
    // Set first, so that later writes are ignored and a second call does not write the trailer
    // again.
    finished_ = true;
    if (error_.empty() && !headerWritten_) fail("no sound rate came", 0);
    // The order matters: the pictures the encoder still keeps come out, then the pending sound is
    // encoded, and only then is the sound encoder drained, since it accepts nothing after that.
    if (error_.empty()) sendPicture(nullptr);
    if (error_.empty()) encodeHeldSound(true);
    if (error_.empty()) sendSound(nullptr);
    if (headerWritten_) {
        // The trailer even after a failure: what was written stays playable.
        const int code = av_write_trailer(format_);
        if (code < 0) fail("the file could not be finished", code);
    }
    // Closing flushes the last buffered bytes, so a full disk can still show up here.
    if (format_->pb) {
        const int code = avio_closep(&format_->pb);
        if (code < 0) fail("the file could not be closed", code);
    }
    return error_.empty();
}

} // namespace quandor::record
