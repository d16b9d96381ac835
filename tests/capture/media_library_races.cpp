// Races the thread sanitizer reports inside the media libraries, which are
// not built with it: FFmpeg's decoder threads and GLib hand buffers over
// with their own atomic operations, which the sanitizer cannot see, so it
// takes a buffer freed by the grabbing thread after a decoder thread made it
// for a race. Only frames inside those libraries are matched; the capture
// module's own hand-offs stay checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libavformat.so\n"
           "race:libswscale.so\n"
           "race:libglib-2.0.so\n"
           "race:libgstreamer-1.0.so\n"
           "race:libgstbase-1.0.so\n"
           "race:libgstapp-1.0.so\n"
           "race:libgstvideo-1.0.so\n";
}
