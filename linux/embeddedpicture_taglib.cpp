#include "core/embeddedpicture.h"

#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <xiphcomment.h>

#include <vector>

namespace {

std::string bytesOf(const TagLib::ByteVector &data)
{
    return std::string(data.data(), data.size());
}

// The front cover, else the first picture. The picture types of ID3v2 and FLAC are one list.
template <typename Pictures, typename Read>
std::optional<std::string> frontOrFirst(const Pictures &pictures, int frontCover, Read read)
{
    std::optional<std::string> first;
    for (const auto *picture : pictures) {
        if (!picture)
            continue;
        if (int(picture->type()) == frontCover)
            return bytesOf(read(*picture));
        if (!first)
            first = bytesOf(read(*picture));
    }
    return first;
}

std::optional<std::string> id3v2Picture(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return std::nullopt;
    std::vector<const TagLib::ID3v2::AttachedPictureFrame *> pictures;
    for (const TagLib::ID3v2::Frame *frame : tag->frameList("APIC"))
        pictures.push_back(dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame));
    return frontOrFirst(pictures, TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                        [](const auto &frame) { return frame.picture(); });
}

std::optional<std::string> flacPicture(const TagLib::List<TagLib::FLAC::Picture *> &pictures)
{
    return frontOrFirst(pictures, TagLib::FLAC::Picture::FrontCover,
                        [](const auto &picture) { return picture.data(); });
}

std::optional<std::string> mp4Picture(TagLib::MP4::Tag *tag)
{
    if (!tag || !tag->contains("covr"))
        return std::nullopt;
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty())
        return std::nullopt;
    return bytesOf(covers.front().data());
}

} // namespace

std::optional<std::string> embeddedPicture(const std::filesystem::path &file)
{
    const TagLib::FileRef ref(file.c_str(), false);
    TagLib::File *opened = ref.file();
    if (!opened || !opened->isValid())
        return std::nullopt;
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(opened))
        return id3v2Picture(mpeg->ID3v2Tag());
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(opened))
        return flacPicture(flac->pictureList());
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(opened))
        return mp4Picture(mp4->tag());
    // Ogg Vorbis, Opus and FLAC in Ogg keep their pictures in their comments.
    if (auto *comment = dynamic_cast<TagLib::Ogg::XiphComment *>(opened->tag()))
        return flacPicture(comment->pictureList());
    return std::nullopt;
}
