/*
 * Seeds an empty diary by walking the last 28 days from oldest to newest, pairing the chosen days
 * with the sample texts in order and collecting them in one Json array for
 * ServerDb::importEntries. The account must already exist, because the import draws a sequence
 * number from it for each entry and throws otherwise. The import is a single transaction, so a
 * failure leaves no half-filled diary.
 */
#include "demo_diary.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace velloria::server {

namespace {

struct Sample {
    const char* title;
    const char* subtitle;
    const char* text;
};

// A few weeks of someone's days, each as the server's polishing would leave it.
const Sample kSamples[] = {
    {"早起的一小时", "六点半，窗外还是灰蓝色",
     "六点半醒来，窗外还是灰蓝色。泡了一壶乌龙，坐在窗边读了二十页书。\n"
     "一天里最安静的一小时，好像什么都还来得及。"},
    {"雨天的图书馆", "把伞靠在门口，找了个靠窗的位置",
     "下午下起了雨。把伞靠在门口，找了个靠窗的位置。\n"
     "邻座的老先生在抄诗，一笔一划，写得很慢。我也跟着慢了下来。"},
    {"和妈妈通电话", "她说院子里的桂花开了",
     "晚上和妈妈通了四十分钟电话。她说院子里的桂花开了，爸爸的腰好多了。\n"
     "挂了电话才发现，我们都没提起让彼此担心的事。"},
    {"项目终于上线", "连续两周的加班画上句号",
     "项目终于上线了。连续两周的加班画上句号，团队一起吃了火锅。\n"
     "回家路上风很大，心里却很轻。"},
    {"菜市场的早晨", "买了一把带露水的青菜",
     "周末去了菜市场。买了一把带露水的青菜、两斤番茄，还有一块老豆腐。\n"
     "卖菜的阿姨多塞给我一根葱，说下次再来。"},
    {"跑步五公里", "配速比上周快了二十秒",
     "傍晚沿着河边跑了五公里，配速比上周快了二十秒。\n"
     "夕阳把水面染成橘色，跑到最后一公里时几乎想停下，还好坚持住了。"},
    {"一部老电影", "重看《天堂电影院》",
     "重看了《天堂电影院》。\n"
     "第一次看是十几岁，只记得结尾的吻戏剪辑；这次看哭的是阿尔弗雷多让多多离开小镇的那段。"},
    {"学做红烧肉", "火候还是没掌握好",
     "照着外婆的方子学做红烧肉。糖色炒得有点过，颜色偏深，但味道居然不错。\n"
     "下次少放一点冰糖，多焖十分钟。"},
    {"失眠的夜", "凌晨两点，脑子里都是明天的会",
     "凌晨两点还醒着，脑子里都是明天的会。索性起来把要说的话写下来，写完反而困了。"},
    {"公园里的银杏", "叶子黄得正好",
     "午休时去了趟公园，银杏叶子黄得正好。\n"
     "有个小朋友把落叶抛向天空，笑得停不下来。拍了几张照片，发给了老朋友。"},
    {"整理书架", "送走了三十本不会再读的书",
     "花了一个下午整理书架，送走了三十本不会再读的书。\n"
     "在一本旧笔记本里翻到大学时写的计划，有一半已经做到了。"},
    {"和朋友的长谈", "关于要不要换城市生活",
     "和小林在咖啡馆聊到打烊。\n"
     "她在犹豫要不要换一座城市生活。我没有给答案，只是说：无论去哪里，记得常联系。"},
};

} // namespace

int seedDemoDiary(ServerDb& db, const std::string& phone, QDate today)
{
    // Deleted entries count as well, because hasEntries does not look at the deleted flag. A diary
    // whose entries were all deleted is not filled again.
    if (db.hasEntries(phone)) return 0;
    Json entries = Json::array();
    int written = 0;
    // About every other day over the last four weeks, today included.
    for (int daysAgo = 27; daysAgo >= 0; --daysAgo) {
        // Keeps the even days plus the odd multiples of five: 14 even values from 26 to 0, and 25,
        // 15 and 5, which makes 17 entries.
        if (daysAgo % 2 == 1 && daysAgo % 5 != 0) continue;
        // The index wraps round the 12 samples, so the 13th to 17th entries repeat the first five
        // texts.
        const Sample& s = kSamples[written % std::size(kSamples)];
        const QDate date = today.addDays(-daysAgo);
        // Each entry is stamped 97 seconds later in the evening than the one before. The last has
        // written = 16, so 1552 seconds give 21:25:52, still on the entry's own date.
        const QString stamp =
            QDateTime(date, QTime(21, 0).addSecs(written * 97)).toString("yyyy-MM-ddTHH:mm:ss.zzz");
        // The id is the day's 21:00 in microseconds, in hex, followed by a random number, so
        // seeding another account on the same day gives other ids.
        const QString id = QStringLiteral("%1%2")
                               .arg(QDateTime(date, QTime(21, 0)).toMSecsSinceEpoch() * 1000, 0, 16)
                               .arg(QRandomGenerator::global()->generate(), 0, 16);
        entries.push_back({{"id", id.toStdString()},
                           {"entry_date", date.toString(Qt::ISODate).toStdString()},
                           {"title", s.title},
                           {"subtitle", s.subtitle},
                           {"text", s.text},
                           {"polish_status", "done"},
                           {"created_at", stamp.toStdString()},
                           {"updated_at", stamp.toStdString()}});
        ++written;
    }
    db.importEntries(phone, entries);
    return written;
}

} // namespace velloria::server
