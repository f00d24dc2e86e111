import { helpTopics } from "./helpTopics";

const INTRO =
  "Краткий путеводитель по приложению. Если нужной функции нет в списке — она может быть в разработке; " +
  "загляните в ленту новостей на главной панели.";

/** A fixed guide to where things are; nothing on it can be pressed. */
export function SupportPage() {
  return (
    <section className="hub-section" aria-labelledby="support-heading">
      <div className="hub-section-head">
        <h2 id="support-heading" className="hub-section-title">
          Справка
        </h2>
        <p className="hub-section-sub">
          Где найти основные разделы <span className="tarvo-brand tarvo-brand--inline">TARVO</span>
        </p>
      </div>
      <div className="hub-help">
        <p className="hub-help-intro">{INTRO}</p>
        {helpTopics.map((topic) => (
          <article key={topic.id} className="hub-help-topic">
            <h3 className="hub-help-topic-title">{topic.title}</h3>
            <ul className="hub-help-list">
              {topic.items.map((item) => (
                <li key={item.label}>
                  <p className="hub-help-item-label">{item.label}</p>
                  <p className="hub-help-item-text">{item.text}</p>
                </li>
              ))}
            </ul>
          </article>
        ))}
      </div>
    </section>
  );
}
