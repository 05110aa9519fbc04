/*
 * Keeps the allow-list of studio views and tests membership by whole text, so "/sessions/" and
 * "/app" are refused although they resemble members.
 */
#include "navigation/StudioPaths.h"

namespace marovel {

const std::unordered_set<std::string>& studioPaths() {
    static const std::unordered_set<std::string> paths{
        "/",
        "/sessions",
        "/plugin-voice",
        "/app/train",
        "/app/generate",
        "/app/vocal-processor",
        "/app/pitch-control",
        "/app/choir-studio",
        "/app/song-generator",
        "/app/drum-samples",
        "/app/lyric-swap",
        "/app/stem-splitter",
        "/app/song-to-midi",
        "/app/slop-machine",
        "/app/key-bpm-finder",
        "/app/lyrics-transcriber",
    };
    return paths;
}

bool isStudioPath(std::string_view path) {
    // The set hashes std::string only, hence the copy of the view.
    return studioPaths().count(std::string(path)) != 0;
}

}  // namespace marovel
