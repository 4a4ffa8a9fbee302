-- What every user of the database may do beyond what its owner grants:
-- read `event`, where the collectors answer fetch requests. A workstation
-- then asks for a collection with a login of its own (posting an event
-- needs no privilege) and sees the answer, without SYSDBA's password.
-- Granting again changes nothing.
grant select on event to public;
commit;
