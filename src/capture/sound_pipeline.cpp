#include "capture/sound_pipeline.hpp"

#include "capture/source_clock.hpp"
#include "core/clock.hpp"

#include <chrono>
#include <condition_variable>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>

namespace {

// The shutdown waits at most this long for the pipeline to stop. A source
// stuck in a read nothing ends (a FIFO nobody writes) cannot be stopped
// before the read returns; it is left to GStreamer's thread, which finishes
// the stop then, rather than holding up the program's end.
constexpr std::chrono::milliseconds STOP_LIMIT{1000};

// A live source's time stamps are trusted while they lie within this of the
// time the chunk arrived.
constexpr std::int64_t PLAUSIBLE_STAMP_US = 1000000;

// Chunks waiting in the appsink when nobody pulls: about a second of sound.
constexpr guint APPSINK_MAX_BUFFERS = 100;

std::string error_text(GError* error)
{
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr)
        g_error_free(error);
    return text;
}

GstElement* make(const char* factory, std::string& why)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element == nullptr)
        why = std::string("no GStreamer element ") + factory;
    return element;
}

// The source element and the conversion to the sink's format; the device
// is set as a property, never put into a pipeline text.
GstElement* build_device_pipeline(const SoundSource& source, std::string& why)
{
    const char* factory = source.kind == SoundSourceKind::alsa ? "alsasrc" : "pulsesrc";
    GstElement* pipeline = gst_pipeline_new("kantrel-sound");
    GstElement* src = make(factory, why);
    GstElement* convert = make("audioconvert", why);
    GstElement* resample = make("audioresample", why);
    GstElement* sink = make("appsink", why);
    if (src == nullptr || convert == nullptr || resample == nullptr || sink == nullptr) {
        for (GstElement* element : {src, convert, resample, sink})
            if (element != nullptr)
                gst_object_unref(element);
        gst_object_unref(pipeline);
        return nullptr;
    }
    if (!source.name.empty())
        g_object_set(src, "device", source.name.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, sink, nullptr);
    if (!gst_element_link_many(src, convert, resample, sink, nullptr)) {
        why = "the source cannot be linked to the conversion";
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

GstAppSink* find_appsink(GstElement* pipeline)
{
    if (GST_IS_APP_SINK(pipeline))
        return GST_APP_SINK(gst_object_ref(pipeline));
    if (!GST_IS_BIN(pipeline))
        return nullptr;
    GstAppSink* found = nullptr;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (found == nullptr && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_APP_SINK(element))
            found = GST_APP_SINK(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

// The first error (or the end) the pipeline has posted, if any.
bool take_failure(GstBus* bus, std::string& why)
{
    GstMessage* message = gst_bus_pop_filtered(
        bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (message == nullptr)
        return false;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        why = error_text(error);
    } else {
        why = "the source ended";
    }
    gst_message_unref(message);
    return true;
}

// A change of the pipeline's state, made on one of GStreamer's own threads:
// a source's start or stop may block (a FIFO's opening waits for a writer,
// its read for data), and the microphone's thread waits for it only as long
// as it chooses to.
struct StateChange {
    explicit StateChange(GstState target) : target(target) {}

    const GstState target;
    std::mutex lock;
    std::condition_variable_any changed;
    bool done = false;
    bool abandoned = false;  // nobody waits for it any more: a start is undone when it finishes
    GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;

    // Waits until the change is made, the deadline has passed or a stop is
    // requested; true when it is made.
    bool wait(std::chrono::steady_clock::time_point deadline, std::stop_token stop)
    {
        std::unique_lock guard(lock);
        return changed.wait_until(guard, stop, deadline, [this] { return done; });
    }

    // Gives up on a change still being made; false when it is made already.
    bool abandon()
    {
        std::lock_guard guard(lock);
        abandoned = !done;
        return abandoned;
    }
};

void make_state_change(GstElement* element, gpointer data)
{
    StateChange& change = **static_cast<std::shared_ptr<StateChange>*>(data);
    GstStateChangeReturn result = gst_element_set_state(element, change.target);
    bool abandoned = false;
    {
        std::lock_guard guard(change.lock);
        change.done = true;
        change.result = result;
        abandoned = change.abandoned;
    }
    change.changed.notify_all();
    if (abandoned && change.target != GST_STATE_NULL)
        gst_element_set_state(element, GST_STATE_NULL);
}

void release_state_change(gpointer data)
{
    std::unique_ptr<std::shared_ptr<StateChange>> held(static_cast<std::shared_ptr<StateChange>*>(data));
}

// Asks for the state on GStreamer's thread pool, which holds its own
// reference to the pipeline until the change is made.
std::shared_ptr<StateChange> request_state(GstElement* pipeline, GstState target)
{
    auto change = std::make_shared<StateChange>(target);
    auto held = std::make_unique<std::shared_ptr<StateChange>>(change);
    gst_element_call_async(pipeline, make_state_change, held.release(), release_state_change);
    return change;
}

}  // namespace

struct SoundPipelineParts {
    GstElement* pipeline = nullptr;
    GstAppSink* sink = nullptr;
    GstBus* bus = nullptr;
    std::shared_ptr<StateChange> start;
    bool started = false;
    bool live = false;
    SourceClock clock;  // a source that is not live: its stamps onto the monotonic clock

    ~SoundPipelineParts()
    {
        // A start still waiting for its source stops the pipeline itself
        // when it is done; otherwise the stop is waited for, within a limit.
        if (pipeline != nullptr && !(start && start->abandon()))
            request_state(pipeline, GST_STATE_NULL)->wait(std::chrono::steady_clock::now() + STOP_LIMIT, {});
        if (bus != nullptr)
            gst_object_unref(bus);
        if (sink != nullptr)
            gst_object_unref(sink);
        if (pipeline != nullptr)
            gst_object_unref(pipeline);
    }
};

SoundPipeline::SoundPipeline(std::unique_ptr<SoundPipelineParts> parts) : parts_(std::move(parts)) {}

SoundPipeline::~SoundPipeline() = default;

std::unique_ptr<SoundPipeline> SoundPipeline::open(const SoundSource& source, int rate_hz, int channels,
                                                   std::string& why)
{
    GError* init_error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &init_error)) {
        why = error_text(init_error);
        return nullptr;
    }
    auto parts = std::make_unique<SoundPipelineParts>();
    if (source.kind == SoundSourceKind::pipeline) {
        GError* error = nullptr;
        GstElement* parsed = gst_parse_launch(source.name.c_str(), &error);
        if (parsed != nullptr)
            parts->pipeline = GST_ELEMENT(gst_object_ref_sink(parsed));
        if (parsed == nullptr || error != nullptr) {
            why = error_text(error);
            return nullptr;
        }
    } else {
        GstElement* built = build_device_pipeline(source, why);
        if (built == nullptr)
            return nullptr;
        parts->pipeline = GST_ELEMENT(gst_object_ref_sink(built));
    }
    parts->sink = find_appsink(parts->pipeline);
    if (parts->sink == nullptr) {
        why = "the pipeline has no appsink";
        return nullptr;
    }
    // The format the recording needs; the pipeline converts to it.
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate_hz,
                                        "channels", G_TYPE_INT, channels, nullptr);
    gst_app_sink_set_caps(parts->sink, caps);
    gst_caps_unref(caps);
    // Chunks are taken as they come, never held back to a clock; a sink
    // nobody empties keeps the newest second.
    g_object_set(parts->sink, "sync", FALSE, "max-buffers", APPSINK_MAX_BUFFERS, "drop", TRUE, nullptr);
    // The system clock is the monotonic clock every other time of the
    // program is read from, so a live source's stamps are times of ours.
    if (GST_IS_PIPELINE(parts->pipeline)) {
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(parts->pipeline), clock);
        gst_object_unref(clock);
    }
    parts->bus = gst_element_get_bus(parts->pipeline);
    parts->start = request_state(parts->pipeline, GST_STATE_PLAYING);
    return std::make_unique<SoundPipeline>(std::move(parts));
}

SoundPipeline::Start SoundPipeline::wait_started(int wait_ms, std::stop_token stop, std::string& why)
{
    if (parts_->started)
        return Start::started;
    if (!parts_->start->wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms), stop))
        return Start::waiting;
    if (parts_->start->result == GST_STATE_CHANGE_FAILURE) {
        if (!take_failure(parts_->bus, why))
            why = "the pipeline did not start";
        return Start::failed;
    }
    parts_->started = true;
    parts_->live = parts_->start->result == GST_STATE_CHANGE_NO_PREROLL;
    return Start::started;
}

bool SoundPipeline::live() const { return parts_->live; }

SoundPipeline::Pull SoundPipeline::pull(int wait_ms, std::vector<std::int16_t>& samples, std::int64_t& start_us,
                                        std::string& why)
{
    if (take_failure(parts_->bus, why))
        return Pull::ended;
    GstSample* sample = gst_app_sink_try_pull_sample(parts_->sink, static_cast<GstClockTime>(wait_ms) * GST_MSECOND);
    if (sample == nullptr) {
        if (gst_app_sink_is_eos(parts_->sink)) {
            why = "the source ended";
            return Pull::ended;
        }
        return take_failure(parts_->bus, why) ? Pull::ended : Pull::nothing;
    }
    const std::int64_t arrived_us = CLOCK_monotonic_us();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map{};
    std::size_t count = 0;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        count = map.size / sizeof(std::int16_t);
        const auto* first = reinterpret_cast<const std::int16_t*>(map.data);
        samples.assign(first, first + count);
        gst_buffer_unmap(buffer, &map);
    } else {
        samples.clear();
    }
    // Where the chunk began by its arrival: its length before it came.
    GstClockTime duration = buffer != nullptr ? GST_BUFFER_DURATION(buffer) : GST_CLOCK_TIME_NONE;
    std::int64_t by_arrival = arrived_us - (GST_CLOCK_TIME_IS_VALID(duration)
                                                ? static_cast<std::int64_t>(duration / GST_USECOND)
                                                : 0);
    start_us = by_arrival;
    GstClockTime pts = buffer != nullptr ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (parts_->live && GST_CLOCK_TIME_IS_VALID(pts)) {
        GstClockTime base = gst_element_get_base_time(parts_->pipeline);
        auto stamped = static_cast<std::int64_t>((base + pts) / GST_USECOND);
        if (stamped > by_arrival - PLAUSIBLE_STAMP_US && stamped < by_arrival + PLAUSIBLE_STAMP_US)
            start_us = stamped;
    } else if (GST_CLOCK_TIME_IS_VALID(pts)) {
        // A source that is not live (a file, a FIFO) stamps its stream's
        // time, counting from its start: placed by the least delay.
        const std::int64_t length_us = arrived_us - by_arrival;
        start_us = parts_->clock.place(static_cast<std::int64_t>(pts / GST_USECOND) + length_us, arrived_us) -
                   length_us;
    }
    gst_sample_unref(sample);
    return Pull::chunk;
}
