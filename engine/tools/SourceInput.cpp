#include "SourceInput.h"

#include "tools/FFArgument.h"

#include <QRegularExpression>
#include <stdexcept>

namespace SourceInput {

namespace {

// Debian 12's ffmpeg 5.1 has these demuxers besides the refused ones; a demuxer that a later ffmpeg
// adds is refused until it is known to read its input alone.
const QString readable = QStringLiteral(
    "3dostr,4xm,aa,aac,aax,ac3,ace,acm,act,adf,adp,ads,adx,aea,afc,aiff,aix,alaw,alias_pix,alp,amr,"
    "amrnb,amrwb,anm,apc,ape,apm,apng,aptx,aptx_hd,aqtitle,argo_asf,argo_brp,argo_cvg,asf,asf_o,ass,"
    "ast,au,av1,avi,avr,avs,avs2,avs3,bethsoftvid,bfi,bfstm,bin,bink,binka,bit,bitpacked,bmp_pipe,"
    "bmv,boa,brender_pix,brstm,c93,caf,cavsvideo,cdg,cdxl,cine,codec2,codec2raw,cri_pipe,data,daud,"
    "dcstr,dds_pipe,derf,dfa,dfpwm,dhav,dirac,dnxhd,dpx_pipe,dsf,dsicin,dss,dts,dtshd,dv,dvbsub,"
    "dvbtxt,dxa,ea,ea_cdata,eac3,epaf,exr_pipe,f32be,f32le,f64be,f64le,ffmetadata,film_cpk,filmstrip,"
    "fits,flac,flic,flv,frm,fsb,fwse,g722,g723_1,g726,g726le,g729,gdv,gem_pipe,genh,gif,gif_pipe,gsm,"
    "gxf,h261,h263,h264,hca,hcom,hevc,hnm,ico,idcin,idf,iff,ifv,ilbc,image2pipe,ingenient,ipmovie,"
    "ipu,ircam,iss,iv8,ivf,ivr,j2k_pipe,jacosub,jpeg_pipe,jpegls_pipe,jpegxl_pipe,jv,kux,kvag,libgme,"
    "libopenmpt,live_flv,lmlm4,loas,lrc,luodat,lvf,lxf,m4v,matroska,webm,mca,mcc,mgsts,microdvd,"
    "mjpeg,mjpeg_2000,mlp,mlv,mm,mmf,mods,moflex,mov,mp4,m4a,3gp,3g2,mj2,mp3,mpc,mpc8,mpeg,mpegts,"
    "mpegtsraw,mpegvideo,mpjpeg,mpl2,mpsub,msf,msnwctcp,msp,mtaf,mtv,mulaw,musx,mv,mvi,mxf,mxg,nc,"
    "nistsphere,nsp,nsv,nut,nuv,obu,ogg,oma,paf,pam_pipe,pbm_pipe,pcx_pipe,pfm_pipe,pgm_pipe,"
    "pgmyuv_pipe,pgx_pipe,phm_pipe,photocd_pipe,pictor_pipe,pjs,pmp,png_pipe,pp_bnk,ppm_pipe,"
    "psd_pipe,psxstr,pva,pvf,qcp,qdraw_pipe,qoi_pipe,r3d,rawvideo,realtext,redspark,rl2,rm,roq,rpl,"
    "rsd,rso,s16be,s16le,s24be,s24le,s32be,s32le,s337m,s8,sami,sbc,sbg,scc,scd,sdr2,sds,sdx,ser,sga,"
    "sgi_pipe,shn,siff,simbiosis_imx,sln,smjpeg,smk,smush,sol,sox,spdif,srt,stl,subviewer,subviewer1,"
    "sunrast_pipe,sup,svag,svg_pipe,svs,swf,tak,tedcaptions,thp,tiertexseq,tiff_pipe,tmv,truehd,tta,"
    "tty,txd,ty,u16be,u16le,u24be,u24le,u32be,u32le,u8,v210,v210x,vag,vbn_pipe,vc1,vc1test,vidc,"
    "vividas,vivo,vmd,voc,vpk,vplayer,vqf,w64,wav,wc3movie,webm_dash_manifest,webp_pipe,webvtt,wsaud,"
    "wsd,wsvqa,wtv,wv,wve,xa,xbin,xbm_pipe,xmv,xpm_pipe,xvag,xwd_pipe,xwma,yop,yuv4mpegpipe");

// The descriptor of the first source a run reads from.
constexpr int firstDescriptor = 3;

} // namespace

QString name(int k)
{
    // A descriptor of the run's own, opened anew by the file protocol: the same file, at its start.
    return QStringLiteral("file:/proc/self/fd/%1").arg(firstDescriptor + k);
}

QString withFileNames(const QString &log, const QList<QUrl> &sources)
{
    if (sources.isEmpty())
        return log;
    // One pass over the whole number, so that the name of descriptor 3 never stands for part of 31.
    static const QRegularExpression names(QStringLiteral("file:/proc/self/fd/([0-9]+)"));
    QString named;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = names.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const qsizetype k = match.captured(1).toLongLong(&ok) - firstDescriptor;
        if (!ok || k < 0 || k >= sources.size())
            continue;
        named += QStringView(log).sliced(from, match.capturedStart() - from);
        named += FFArgument::path(sources[k]);
        from = match.capturedEnd();
    }
    named += QStringView(log).sliced(from);
    return named;
}

QStringList options()
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
            readableFormats().join(u',')};
}

const QStringList &readableFormats()
{
    static const QStringList formats = readable.split(u',');
    return formats;
}

const QStringList &refusedFormats()
{
    static const QStringList formats = {
        // Playlists, manifests and lists of other files or numbered images.
        QStringLiteral("concat"), QStringLiteral("dash"), QStringLiteral("hls"), QStringLiteral("imf"),
        QStringLiteral("image2"),
        // A subtitle index that opens the subtitles beside it.
        QStringLiteral("vobsub"),
        // Network sessions.
        QStringLiteral("rtp"), QStringLiteral("rtsp"), QStringLiteral("sap"), QStringLiteral("sdp"),
        // Devices, and filter graphs, whose sources open any file.
        QStringLiteral("alsa"), QStringLiteral("fbdev"), QStringLiteral("iec61883"), QStringLiteral("jack"),
        QStringLiteral("kmsgrab"), QStringLiteral("lavfi"), QStringLiteral("libcdio"), QStringLiteral("libdc1394"),
        QStringLiteral("openal"), QStringLiteral("oss"), QStringLiteral("pulse"), QStringLiteral("video4linux2"),
        QStringLiteral("v4l2"), QStringLiteral("x11grab"),
    };
    return formats;
}

QStringList bind(const QStringList &arguments, const QUrl &file)
{
    QStringList bound = arguments;
    const qsizetype at = bound.indexOf(FFArgument::path(file));
    if (at < 0)
        throw std::invalid_argument("The arguments do not name the source.");
    bound[at] = name();
    // ffmpeg takes input options ahead of "-i"; ffprobe anywhere before its input.
    const qsizetype optionsAt = at > 0 && bound[at - 1] == QLatin1String("-i") ? at - 1 : at;
    const QStringList inputOptions = options();
    for (qsizetype k = 0; k < inputOptions.size(); ++k)
        bound.insert(optionsAt + k, inputOptions[k]);
    return bound;
}

std::optional<QString> refusedFormat(const QString &log)
{
    // The demuxer names itself in front of the line: "[hls @ 0x5555…] Format not on whitelist '…'".
    static const QRegularExpression refusal(QStringLiteral("^\\[([^ \\]]+) @ [^\\]]*\\] Format not on whitelist"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = refusal.match(log);
    if (!match.hasMatch() || !refusedFormats().contains(match.captured(1)))
        return std::nullopt;
    return match.captured(1);
}

} // namespace SourceInput
