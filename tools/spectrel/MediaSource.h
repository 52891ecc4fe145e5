// Sound read through FFmpeg's libraries (the second reader, see MediaDecoder.h) as an audio
// source, and standard input recognised by its first bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/MediaDecoder.h"

// Opens the descriptor through the second reader, after the bytes already taken from it. The
// source takes the descriptor (closed on failure too); messages call the input name. Null with
// a message naming it when it cannot be read, and *failure saying why (NotRecognised: FFmpeg
// does not know it either, for the caller to say what the first reader saw).
std::unique_ptr<AudioSource> OpenMediaSource(int fd, std::vector<unsigned char> taken, const std::string& name,
                                             MediaFailure* failure, std::string* error);

// What the first bytes of a stream say it is. Containers are known by their signatures (RIFF,
// FORM, fLaC, OggS, ftyp, Matroska's, and the like), whose chance in raw PCM is one in billions;
// an MPEG sync word or an ID3 tag is only a perhaps, as raw samples hold sync words often enough.
enum class StreamStart { Raw, Container, Perhaps };
constexpr std::size_t StreamSignatureBytes = 12;  // what the signatures need to be told apart
StreamStart RecogniseStreamStart(const unsigned char* bytes, std::size_t size);

// Standard input: a container or stream FFmpeg decodes is read through it; anything else is
// raw signed 16-bit little-endian PCM of the rate and channels given, from its first byte.
// Null with a message when a recognised container cannot be read.
std::unique_ptr<AudioSource> OpenStandardInput(int rawRate, int rawChannels, std::string* error);

// Its two steps. Takes the first bytes of standard input (waiting for them) and says whether they
// begin a container or stream FFmpeg decodes; false with a message on a read error.
bool TakeStandardInputStart(std::vector<unsigned char>* taken, bool* container, std::string* error);
// Standard input whose first bytes were taken and begin a container, through the second reader.
// A file given as standard input from its start is read as a file. interruptible: the source's
// Interrupt ends a wait for the input's bytes (a pipe).
std::unique_ptr<AudioSource> OpenStandardInputContainer(std::vector<unsigned char> taken, bool interruptible,
                                                        std::string* error);
