#pragma once

#include "project/TextTemplate.h"

// The line layout of the interchange-XML (xmeml) projects: every line's indentation and
// text, with {placeholders} for the values of the document (XMEMLDocument.h). Premiere
// Pro and DaVinci Resolve read these files as they are, so the layout is kept to the
// byte; only the writers in InterchangeXML.cpp and SoMeSequence.cpp use it.
namespace kb::NLEProjectExporter::XMEMLTables {

using TextTemplate::Line;

// Document head and the video bin
inline constexpr Line kDocumentHead[] = {
    {0, R"(<?xml version="1.0" encoding="UTF-8"?>)"},
    {0, R"(<!DOCTYPE xmeml>)"},
    {0, R"(<xmeml version="4">)"},
    {1, R"(<project>)"},
    {2, R"(<name>{name}</name>)"},
    {2, R"(<children>)"},
    {3, R"(<bin>)"},
    {4, R"(<name>{videoBin}</name>)"},
    {4, R"(<children>)"},
};

// Master clip of a video file, up to its media
inline constexpr Line kVideoMasterClip[] = {
    {1, R"(<clip id="masterclip-{fileID}" explodedTracks="true">)"},
    {2, R"(<name>{clip}</name>)"},
    {2, R"(<duration>{frames}</duration>)"},
    {2, R"({rate})"},
    {2, R"(<media>)"},
    {3, R"(<video>)"},
    {4, R"(<track>)"},
    {5, R"(<clipitem id="masterclip-{fileID}-ci">)"},
    {6, R"(<name>{clip}</name>)"},
    {6, R"(<duration>{frames}</duration>)"},
    {6, R"({rate})"},
    {6, R"(<in>0</in><out>{frames}</out>)"},
    {6, R"(<start>0</start><end>{frames}</end>)"},
    {0, R"(<file id="{fileID}">)"},
    {1, R"(<name>{fileName}</name>)"},
    {1, R"(<pathurl>{pathurl}</pathurl>)"},
    {1, R"({rate})"},
    {1, R"(<duration>{frames}</duration>)"},
    {1, R"({timecode})"},
    {1, R"(<media>)"},
    {2, R"(<video>)"},
    {3, R"(<samplecharacteristics>)"},
    {4, R"({rate})"},
    {4, R"(<width>{width}</width>)"},
    {4, R"(<height>{height}</height>)"},
    {4, R"(<anamorphic>FALSE</anamorphic>)"},
    {4, R"(<pixelaspectratio>square</pixelaspectratio>)"},
    {4, R"(<fielddominance>none</fielddominance>)"},
    {3, R"(</samplecharacteristics>)"},
    {2, R"(</video>)"},
};

// The stereo sound of the program file inside its media
inline constexpr Line kVideoMasterClipAudio[] = {
    {4, R"(<audio>)"},
    {5, R"(<samplecharacteristics><depth>24</depth><samplerate>{sampleRate}</samplerate></samplecharacteristics>)"},
    {5, R"(<channelcount>2</channelcount>)"},
    {4, R"(</audio>)"},
};

// End of a video master clip
inline constexpr Line kVideoMasterClipEnd[] = {
    {1, R"(</media>)"},
    {0, R"(</file>)"},
    {5, R"(</clipitem>)"},
    {4, R"(</track>)"},
    {3, R"(</video>)"},
    {2, R"(</media>)"},
    {1, R"(</clip>)"},
};

// End of a bin
inline constexpr Line kBinEnd[] = {
    {4, R"(</children>)"},
    {3, R"(</bin>)"},
};

// Start of the "Program" bin
inline constexpr Line kProgramBinStart[] = {
    {3, R"(<bin>)"},
    {4, R"(<name>Program</name>)"},
    {4, R"(<children>)"},
};

// Start of the audio bin
inline constexpr Line kAudioBinStart[] = {
    {3, R"(<bin>)"},
    {4, R"(<name>{audioBin}</name>)"},
    {4, R"(<children>)"},
};

// End of the document; the caller drops the final line feed
inline constexpr Line kDocumentEnd[] = {
    {2, R"(</children>)"},
    {1, R"(</project>)"},
    {0, R"(</xmeml>)"},
};

// Master clip of an audio file laid out as one track
inline constexpr Line kAudioMasterClip[] = {
    {1, R"(<clip id="masterclip-{fileID}" explodedTracks="true">)"},
    {2, R"(<name>{clip}</name>)"},
    {2, R"(<duration>{frames}</duration>)"},
    {2, R"({rate})"},
    {2, R"(<media>)"},
    {3, R"(<audio>)"},
    {4, R"(<track>)"},
    {5, R"(<clipitem id="masterclip-{fileID}-ci">)"},
    {6, R"(<name>{clip}</name>)"},
    {6, R"(<duration>{frames}</duration>)"},
    {6, R"({rate})"},
    {6, R"(<in>0</in><out>{frames}</out>)"},
    {6, R"(<start>0</start><end>{frames}</end>)"},
    {0, R"(<file id="{fileID}">)"},
    {1, R"(<name>{fileName}</name>)"},
    {1, R"(<pathurl>{pathurl}</pathurl>)"},
    {1, R"({rate})"},
    {1, R"(<duration>{frames}</duration>)"},
    {1, R"({timecode})"},
    {1, R"(<media>)"},
    {2, R"(<audio>)"},
    {3, R"(<samplecharacteristics><depth>24</depth><samplerate>{sampleRate}</samplerate></samplecharacteristics>)"},
    {3, R"(<channelcount>{channels}</channelcount>)"},
    {2, R"(</audio>)"},
    {1, R"(</media>)"},
    {0, R"(</file>)"},
    {6, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>)"},
    {5, R"(</clipitem>)"},
    {4, R"(</track>)"},
    {3, R"(</audio>)"},
    {2, R"(</media>)"},
    {1, R"(</clip>)"},
};

// Master clip of a stereo audio file, Premiere layout
inline constexpr Line kStereoMasterClipPremiere[] = {
    {1, R"(<clip id="masterclip-{fileID}" explodedTracks="true">)"},
    {2, R"(<name>{clip}</name>)"},
    {2, R"(<duration>{frames}</duration>)"},
    {2, R"({rate})"},
    {2, R"(<media>)"},
    {3, R"(<audio>)"},
    {4, R"(<track>)"},
    {5, R"(<clipitem id="masterclip-{fileID}-ci-c1" premiereChannelType="stereo">)"},
    {6, R"(<name>{clip}</name>)"},
    {6, R"(<duration>{frames}</duration>)"},
    {6, R"({rate})"},
    {6, R"(<in>0</in><out>{frames}</out>)"},
    {6, R"(<start>0</start><end>{frames}</end>)"},
    {0, R"(<file id="{fileID}">)"},
    {1, R"(<name>{fileName}</name>)"},
    {1, R"(<pathurl>{pathurl}</pathurl>)"},
    {1, R"({rate})"},
    {1, R"(<duration>{frames}</duration>)"},
    {1, R"({timecode})"},
    {1, R"(<media>)"},
    {2, R"(<audio>)"},
    {3, R"(<samplecharacteristics><depth>24</depth><samplerate>{sampleRate}</samplerate></samplecharacteristics>)"},
    {3, R"(<channelcount>2</channelcount>)"},
    {2, R"(</audio>)"},
    {1, R"(</media>)"},
    {0, R"(</file>)"},
    {6, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>)"},
    {6, R"(<link><linkclipref>masterclip-{fileID}-ci-c1</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {6, R"(<link><linkclipref>masterclip-{fileID}-ci-c2</linkclipref><mediatype>audio</mediatype><trackindex>2</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {5, R"(</clipitem>)"},
    {4, R"(</track>)"},
    {4, R"(<track>)"},
    {5, R"(<clipitem id="masterclip-{fileID}-ci-c2" premiereChannelType="stereo">)"},
    {6, R"(<name>{clip}</name>)"},
    {6, R"(<duration>{frames}</duration>)"},
    {6, R"({rate})"},
    {6, R"(<in>0</in><out>{frames}</out>)"},
    {6, R"(<start>0</start><end>{frames}</end>)"},
    {0, R"(<file id="{fileID}"/>)"},
    {6, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>2</trackindex></sourcetrack>)"},
    {6, R"(<link><linkclipref>masterclip-{fileID}-ci-c1</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {6, R"(<link><linkclipref>masterclip-{fileID}-ci-c2</linkclipref><mediatype>audio</mediatype><trackindex>2</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {5, R"(</clipitem>)"},
    {4, R"(</track>)"},
    {3, R"(</audio>)"},
    {2, R"(</media>)"},
    {1, R"(</clip>)"},
};

// Head of "sequence-1"
inline constexpr Line kSequenceHead[] = {
    {3, R"(<sequence id="sequence-1">)"},
    {4, R"(<name>{name}</name>)"},
    {4, R"(<duration>{total}</duration>)"},
    {4, R"({rate})"},
    {4, R"(<media>)"},
    {5, R"(<video>)"},
    {6, R"(<format>)"},
    {7, R"(<samplecharacteristics>)"},
    {8, R"({rate})"},
    {8, R"(<width>{W}</width>)"},
    {8, R"(<height>{H}</height>)"},
    {8, R"(<anamorphic>FALSE</anamorphic>)"},
    {8, R"(<pixelaspectratio>square</pixelaspectratio>)"},
    {8, R"(<fielddominance>none</fielddominance>)"},
    {7, R"(</samplecharacteristics>)"},
    {6, R"(</format>)"},
};

// Video track of one file
inline constexpr Line kVideoTrack[] = {
    {3, R"(<track>)"},
    {4, R"(<clipitem id="{prefix}-{fileID}">)"},
    {5, R"(<name>{clip}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{frames}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{start}</start>)"},
    {5, R"(<end>{end}</end>)"},
    {5, R"(<in>0</in>)"},
    {5, R"(<out>{frames}</out>)"},
    {5, R"(<file id="{fileID}"/>)"},
    {4, R"(</clipitem>)"},
    {3, R"(</track>)"},
};

// Between the video and audio tracks of "sequence-1"
inline constexpr Line kSequenceAudioStart[] = {
    {5, R"(</video>)"},
    {5, R"(<audio>)"},
    {6, R"(<numOutputChannels>2</numOutputChannels>)"},
    {6, R"(<format>)"},
    {7, R"(<samplecharacteristics><depth>24</depth><samplerate>{sampleRate}</samplerate></samplecharacteristics>)"},
    {6, R"(</format>)"},
};

// Audio track of one file
inline constexpr Line kAudioTrack[] = {
    {3, R"(<track>)"},
    {4, R"(<clipitem id="{prefix}-{fileID}">)"},
    {5, R"(<name>{clip}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{frames}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{start}</start>)"},
    {5, R"(<end>{end}</end>)"},
    {5, R"(<in>{in}</in>)"},
    {5, R"(<out>{frames}</out>)"},
    {5, R"(<file id="{fileID}"/>)"},
    {5, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>)"},
    {4, R"(</clipitem>)"},
    {3, R"(</track>)"},
};

// The two audio tracks of a stereo file, Premiere layout
inline constexpr Line kStereoAudioTracksPremiere[] = {
    {3, R"(<track currentExplodedTrackIndex="0" totalExplodedTrackCount="2" premiereTrackType="Stereo">)"},
    {4, R"(<clipitem id="{prefix}-{fileID}-c1" premiereChannelType="stereo">)"},
    {5, R"(<name>{clip}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{frames}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{start}</start>)"},
    {5, R"(<end>{end}</end>)"},
    {5, R"(<in>{in}</in>)"},
    {5, R"(<out>{frames}</out>)"},
    {5, R"(<file id="{fileID}"/>)"},
    {5, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>)"},
    {5, R"(<link><linkclipref>{prefix}-{fileID}-c1</linkclipref><mediatype>audio</mediatype><trackindex>{t1}</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {5, R"(<link><linkclipref>{prefix}-{fileID}-c2</linkclipref><mediatype>audio</mediatype><trackindex>{t2}</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {4, R"(</clipitem>)"},
    {3, R"(</track>)"},
    {3, R"(<track currentExplodedTrackIndex="1" totalExplodedTrackCount="2" premiereTrackType="Stereo">)"},
    {4, R"(<clipitem id="{prefix}-{fileID}-c2" premiereChannelType="stereo">)"},
    {5, R"(<name>{clip}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{frames}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{start}</start>)"},
    {5, R"(<end>{end}</end>)"},
    {5, R"(<in>{in}</in>)"},
    {5, R"(<out>{frames}</out>)"},
    {5, R"(<file id="{fileID}"/>)"},
    {5, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>2</trackindex></sourcetrack>)"},
    {5, R"(<link><linkclipref>{prefix}-{fileID}-c1</linkclipref><mediatype>audio</mediatype><trackindex>{t1}</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {5, R"(<link><linkclipref>{prefix}-{fileID}-c2</linkclipref><mediatype>audio</mediatype><trackindex>{t2}</trackindex><clipindex>1</clipindex><groupindex>1</groupindex></link>)"},
    {4, R"(</clipitem>)"},
    {3, R"(</track>)"},
};

// After the audio tracks of "sequence-1"
inline constexpr Line kSequenceTail[] = {
    {5, R"(</audio>)"},
    {4, R"(</media>)"},
    {4, R"(<timecode>)"},
    {5, R"({rate})"},
    {5, R"(<string>{tc}</string>)"},
    {5, R"(<frame>{tcFrames}</frame>)"},
    {5, R"(<displayformat>NDF</displayformat>)"},
    {4, R"(</timecode>)"},
};

// One marker
inline constexpr Line kMarker[] = {
    {4, R"(<marker>)"},
    {5, R"(<name>{markerName}</name>)"},
    {5, R"(<comment></comment>)"},
    {5, R"(<in>{markerFrame}</in>)"},
    {5, R"(<out>-1</out>)"},
    {4, R"(</marker>)"},
};

// End of a sequence
inline constexpr Line kSequenceEnd[] = {
    {3, R"(</sequence>)"},
};

// Head of "sequence-cut"
inline constexpr Line kCutSequenceHead[] = {
    {3, R"(<sequence id="sequence-cut">)"},
    {4, R"(<name>{name} – Cut</name>)"},
    {4, R"(<duration>{cutTotal}</duration>)"},
    {4, R"({rate})"},
    {4, R"(<media>)"},
    {5, R"(<video>)"},
    {6, R"(<format>)"},
    {7, R"(<samplecharacteristics>)"},
    {8, R"({rate})"},
    {8, R"(<width>{W}</width>)"},
    {8, R"(<height>{H}</height>)"},
    {8, R"(<anamorphic>FALSE</anamorphic>)"},
    {8, R"(<pixelaspectratio>square</pixelaspectratio>)"},
    {8, R"(<fielddominance>none</fielddominance>)"},
    {7, R"(</samplecharacteristics>)"},
    {6, R"(</format>)"},
};

// Start of the cut track
inline constexpr Line kCutTrackStart[] = {
    {6, R"(<track>)"},
};

// One clip of the cut
inline constexpr Line kCutClipItem[] = {
    {4, R"(<clipitem id="cut-v{k}">)"},
    {5, R"(<name>{source}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{dur}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{cstart}</start>)"},
    {5, R"(<end>{cend}</end>)"},
    {5, R"(<in>{cin}</in>)"},
    {5, R"(<out>{cout}</out>)"},
    {5, R"(<file id="{fileID}"/>)"},
    {4, R"(</clipitem>)"},
};

// Cross dissolve between two clips of the cut
inline constexpr Line kCrossDissolve[] = {
    {4, R"(<transitionitem>)"},
    {5, R"({rate})"},
    {5, R"(<start>{tstart}</start>)"},
    {5, R"(<end>{tend}</end>)"},
    {5, R"(<alignment>center</alignment>)"},
    {5, R"(<effect>)"},
    {6, R"(<name>Cross Dissolve</name>)"},
    {6, R"(<effectid>Cross Dissolve</effectid>)"},
    {6, R"(<effectcategory>Dissolve</effectcategory>)"},
    {6, R"(<effecttype>transition</effecttype>)"},
    {6, R"(<mediatype>video</mediatype>)"},
    {6, R"(<wipecode>0</wipecode>)"},
    {6, R"(<wipeaccuracy>100</wipeaccuracy>)"},
    {6, R"(<startratio>0</startratio>)"},
    {6, R"(<endratio>1</endratio>)"},
    {6, R"(<reverse>FALSE</reverse>)"},
    {5, R"(</effect>)"},
    {4, R"(</transitionitem>)"},
};

// End of the cut track and start of the audio
inline constexpr Line kCutAudioStart[] = {
    {6, R"(</track>)"},
    {5, R"(</video>)"},
    {5, R"(<audio>)"},
    {6, R"(<numOutputChannels>2</numOutputChannels>)"},
    {6, R"(<format>)"},
    {7, R"(<samplecharacteristics><depth>24</depth><samplerate>{sampleRate}</samplerate></samplecharacteristics>)"},
    {6, R"(</format>)"},
};

// After the audio tracks of "sequence-cut" (its first line opens with one space)
inline constexpr Line kCutSequenceTail[] = {
    {1, R"(</audio>)"},
    {4, R"(</media>)"},
    {4, R"(<timecode>)"},
    {5, R"({rate})"},
    {5, R"(<string>{tc}</string>)"},
    {5, R"(<frame>{tcFrames}</frame>)"},
    {5, R"(<displayformat>NDF</displayformat>)"},
    {4, R"(</timecode>)"},
};

// Head of "sequence-some"
inline constexpr Line kSoMeHead[] = {
    {3, R"(<sequence id="sequence-some">)"},
    {4, R"(<name>{name} – SoMe-klip 9-16</name>)"},
    {4, R"(<duration>{someTotal}</duration>)"},
    {4, R"({rate})"},
    {4, R"(<media>)"},
    {5, R"(<video>)"},
    {6, R"(<format>)"},
    {7, R"(<samplecharacteristics>)"},
    {8, R"({rate})"},
    {8, R"(<width>1080</width>)"},
    {8, R"(<height>1920</height>)"},
    {8, R"(<anamorphic>FALSE</anamorphic>)"},
    {8, R"(<pixelaspectratio>square</pixelaspectratio>)"},
    {8, R"(<fielddominance>none</fielddominance>)"},
    {7, R"(</samplecharacteristics>)"},
    {6, R"(</format>)"},
    {6, R"(<track>)"},
};

// Video clip item with the scaling filter
inline constexpr Line kSoMeVideoClip[] = {
    {4, R"(<clipitem id="seq-some-v{n}">)"},
    {5, R"(<name>{clip}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{len}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{start}</start>)"},
    {5, R"(<end>{end}</end>)"},
    {5, R"(<in>{in}</in>)"},
    {5, R"(<out>{out}</out>)"},
    {5, R"(<file id="{programID}"/>)"},
    {9, R"(<filter>)"},
    {9, R"(<effect>)"},
    {10, R"(<name>Basic Motion</name>)"},
    {10, R"(<effectid>basic</effectid>)"},
    {10, R"(<effectcategory>motion</effectcategory>)"},
    {10, R"(<effecttype>motion</effecttype>)"},
    {10, R"(<mediatype>video</mediatype>)"},
    {10, R"(<parameter>)"},
    {11, R"(<parameterid>scale</parameterid>)"},
    {11, R"(<name>Scale</name>)"},
    {11, R"(<valuemin>0</valuemin>)"},
    {11, R"(<valuemax>10000</valuemax>)"},
    {11, R"(<value>{scale}</value>)"},
    {10, R"(</parameter>)"},
    {9, R"(</effect>)"},
    {8, R"(</filter>)"},
    {4, R"(</clipitem>)"},
};

// Between the video and audio tracks
inline constexpr Line kSoMeAudioStart[] = {
    {6, R"(</track>)"},
    {5, R"(</video>)"},
    {5, R"(<audio>)"},
    {6, R"(<numOutputChannels>2</numOutputChannels>)"},
    {6, R"(<format>)"},
    {7, R"(<samplecharacteristics><depth>24</depth><samplerate>{sampleRate}</samplerate></samplecharacteristics>)"},
    {6, R"(</format>)"},
    {6, R"(<track>)"},
};

// Audio clip item of program channel {x}
inline constexpr Line kSoMeAudioClip[] = {
    {4, R"(<clipitem id="seq-some-a{x}-{n}">)"},
    {5, R"(<name>{clip}</name>)"},
    {5, R"(<enabled>TRUE</enabled>)"},
    {5, R"(<duration>{len}</duration>)"},
    {5, R"({rate})"},
    {5, R"(<start>{start}</start>)"},
    {5, R"(<end>{end}</end>)"},
    {5, R"(<in>{in}</in>)"},
    {5, R"(<out>{out}</out>)"},
    {5, R"(<file id="{programID}"/>)"},
    {5, R"(<sourcetrack><mediatype>audio</mediatype><trackindex>{x}</trackindex></sourcetrack>)"},
    {4, R"(</clipitem>)"},
};

// Between the two audio tracks
inline constexpr Line kSoMeBetweenAudioTracks[] = {
    {6, R"(</track>)"},
    {6, R"(<track>)"},
};

// After the audio tracks; the sequence timecode starts at 00:00:00:00
inline constexpr Line kSoMeTail[] = {
    {6, R"(</track>)"},
    {5, R"(</audio>)"},
    {4, R"(</media>)"},
    {4, R"(<timecode>)"},
    {5, R"({rate})"},
    {5, R"(<string>00:00:00:00</string>)"},
    {5, R"(<frame>0</frame>)"},
    {5, R"(<displayformat>NDF</displayformat>)"},
    {4, R"(</timecode>)"},
};

// End of the sequence
inline constexpr Line kSoMeEnd[] = {
    {3, R"(</sequence>)"},
};

} // namespace kb::NLEProjectExporter::XMEMLTables
